#pragma once

// Checks the signature trailer that the build appends to the core executable.
// Self-contained (C++ standard library and OpenSSL only) so that the client's
// own pre-check can compile the same source.
//
// Signed file layout: core bytes, Ed25519 signature (64 bytes), key id
// (8 bytes), magic "MVCSIG01". The signature covers the core identifier
// "TorvaneCore", one NUL byte and the SHA-256 digest of the core bytes, so a
// signature made for another program cannot pass as the core's.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace CoreSignature
{
    inline constexpr std::string_view coreIdentifier = "TorvaneCore";
    inline constexpr std::string_view magic = "MVCSIG01";
    inline constexpr std::size_t publicKeySize = 32;
    inline constexpr std::size_t signatureSize = 64;
    inline constexpr std::size_t keyIdSize = 8;
    inline constexpr std::size_t digestSize = 32;
    inline constexpr std::size_t trailerSize = signatureSize + keyIdSize + magic.size();

    using PublicKey = std::array<unsigned char, publicKeySize>;
    using KeyId = std::array<unsigned char, keyIdSize>;
    using Digest = std::array<unsigned char, digestSize>;

    /// Outcome of a check; the numbers appear in messages and stay fixed.
    enum class Status : int
    {
        valid = 0,
        readFailed = 1, ///< the bytes could not be read (errno tells why)
        noSignature = 2, ///< no trailer, or a file too short to hold one
        unknownKey = 3, ///< signed, but not with the expected key
        badSignature = 4, ///< the signature does not match the bytes
        badPublicKey = 5, ///< the expected key itself is unusable
    };

    /// The first eight bytes of the SHA-256 digest of the raw public key.
    [[nodiscard]] KeyId keyIdOf(const PublicKey &key);
    /// keyIdOf as 16 lower-case hex digits.
    [[nodiscard]] std::string keyIdHex(const PublicKey &key);

    /// The bytes a signature covers for a core whose content has this digest.
    [[nodiscard]] std::vector<unsigned char> signedMessage(const Digest &contentDigest);

    /// Checks the file behind an open descriptor, reading it with pread only
    /// (the file offset is left alone). Never follows the file's path again, so
    /// the bytes checked are those of the descriptor's file.
    [[nodiscard]] Status verifyDescriptor(int fd, const PublicKey &key);

    /// Opens path (no symbolic link in its last component, no blocking on a
    /// FIFO), requires a regular file and checks it with verifyDescriptor.
    [[nodiscard]] Status verifyFile(const std::string &path, const PublicKey &key);
}
