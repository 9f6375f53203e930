/*
 * Verifies the trailer at the end of a core file against one expected public key. verifyFile only
 * opens the path and hands over to verifyDescriptor, which reads the trailer, compares magic and
 * key id, hashes the content and checks the Ed25519 signature over the message from signedMessage.
 * The cheap comparisons come first, so a file without a trailer or with another key's id is turned
 * away before its content is hashed. keyIdOf and signedMessage define the format for signer and
 * verifier alike, so changing either invalidates existing signatures.
 */
#include "CoreSignature.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace CoreSignature
{
    namespace
    {
        // These deleters let the early returns below release OpenSSL objects without cleanup code
        // of their own.
        struct MdCtxFree
        {
            void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
        };
        struct PkeyFree
        {
            void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
        };
        using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
        using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

        // Reads exactly size bytes at offset; false on a short read, which
        // means the file shrank under us.
        bool readAt(int fd, unsigned char *buffer, std::size_t size, off_t offset)
        {
            // pread may return fewer bytes than asked, so the loop advances buffer and offset
            // until size reaches zero.
            while (size > 0) {
                const ssize_t got = ::pread(fd, buffer, size, offset);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return false;
                if (got == 0) {
                    // End of file sets no errno, so EIO is supplied for callers that print the
                    // reason.
                    errno = EIO;
                    return false;
                }
                buffer += got;
                size -= static_cast<std::size_t>(got);
                offset += got;
            }
            return true;
        }

        // Hashes the first length bytes in pieces of at most 1 MiB, so memory use does not grow
        // with the file: 2.5 MiB is read as 1, 1 and 0.5 MiB. A length of zero yields the digest
        // of no data.
        bool digestRange(int fd, off_t length, Digest &out)
        {
            MdCtx ctx(EVP_MD_CTX_new());
            if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
                return false;
            constexpr std::size_t chunk = 1 << 20;
            std::vector<unsigned char> buffer(chunk);
            off_t offset = 0;
            while (offset < length) {
                const auto want = static_cast<std::size_t>(std::min<off_t>(length - offset, chunk));
                if (!readAt(fd, buffer.data(), want, offset))
                    return false;
                if (EVP_DigestUpdate(ctx.get(), buffer.data(), want) != 1)
                    return false;
                offset += static_cast<off_t>(want);
            }
            unsigned int size = 0;
            return EVP_DigestFinal_ex(ctx.get(), out.data(), &size) == 1 && size == out.size();
        }
    }

    KeyId keyIdOf(const PublicKey &key)
    {
        // Has room for the longest digest OpenSSL produces; SHA-256 fills 32 bytes, of which the
        // first 8 become the id.
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
        unsigned int size = 0;
        EVP_Digest(key.data(), key.size(), digest.data(), &size, EVP_sha256(), nullptr);
        KeyId id {};
        std::copy_n(digest.begin(), id.size(), id.begin());
        return id;
    }

    std::string keyIdHex(const PublicKey &key)
    {
        static constexpr char hex[] = "0123456789abcdef";
        std::string text;
        for (const unsigned char byte : keyIdOf(key)) {
            // The high half of the byte comes first, so 0x3f gives "3f".
            text += hex[byte >> 4];
            text += hex[byte & 0x0f];
        }
        return text;
    }

    std::vector<unsigned char> signedMessage(const Digest &contentDigest)
    {
        // Always 44 bytes: 11 for the identifier, the NUL and 32 for the digest.
        std::vector<unsigned char> message(coreIdentifier.begin(), coreIdentifier.end());
        message.push_back(0);
        message.insert(message.end(), contentDigest.begin(), contentDigest.end());
        return message;
    }

    Status verifyDescriptor(int fd, const PublicKey &key)
    {
        struct stat info
        {
        };
        if (::fstat(fd, &info) != 0)
            return Status::readFailed;
        if (!S_ISREG(info.st_mode) || info.st_size < static_cast<off_t>(trailerSize))
            return Status::noSignature;

        // The trailer takes 80 bytes. In a file of 1000 bytes the content is 0 to 919, the
        // signature starts at 920, the key id at 984 and the magic at 992. The size is read once,
        // so a file that shrinks afterwards ends in readFailed.
        const off_t contentSize = info.st_size - static_cast<off_t>(trailerSize);
        std::array<unsigned char, trailerSize> trailer {};
        if (!readAt(fd, trailer.data(), trailer.size(), contentSize))
            return Status::readFailed;
        const auto *trailerMagic = trailer.data() + signatureSize + keyIdSize;
        if (!std::equal(magic.begin(), magic.end(), trailerMagic))
            return Status::noSignature;
        // The stored id only serves to tell a different key from a damaged file; acceptance rests
        // on the signature check with the given key.
        const KeyId expected = keyIdOf(key);
        if (!std::equal(expected.begin(), expected.end(), trailer.data() + signatureSize))
            return Status::unknownKey;

        Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
        if (!pkey)
            return Status::badPublicKey;

        Digest digest {};
        if (!digestRange(fd, contentSize, digest))
            return Status::readFailed;
        const std::vector<unsigned char> message = signedMessage(digest);

        MdCtx ctx(EVP_MD_CTX_new());
        // Ed25519 takes no separate digest type, hence the null; the SHA-256 digest is already
        // part of the message.
        if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
            return Status::badPublicKey;
        const int verdict = EVP_DigestVerify(ctx.get(), trailer.data(), signatureSize, message.data(), message.size());
        // A mismatch returns 0 and other errors may be negative, so only exactly 1 counts as
        // valid.
        return verdict == 1 ? Status::valid : Status::badSignature;
    }

    Status verifyFile(const std::string &path, const PublicKey &key)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return Status::readFailed;
        const Status status = verifyDescriptor(fd, key);
        // close may change errno, which the caller needs to explain readFailed.
        const int savedErrno = errno;
        ::close(fd);
        errno = savedErrno;
        return status;
    }
}
