#pragma once

// Makes signing keys and signs core executables; used by the build's signing
// tool, the tests and the benchmark. The daemon itself only verifies.

#include "CoreSignature.h"

#include <tl/expected.hpp>

#include <memory>
#include <string>

struct evp_pkey_st;

namespace CoreSigner
{
    struct KeyFree
    {
        void operator()(evp_pkey_st *key) const;
    };
    using PrivateKey = std::unique_ptr<evp_pkey_st, KeyFree>;

    /// A fresh Ed25519 key pair.
    [[nodiscard]] tl::expected<PrivateKey, std::string> generateKey();
    [[nodiscard]] tl::expected<CoreSignature::PublicKey, std::string> publicKeyOf(const PrivateKey &key);

    /// Reads a PEM private key.
    [[nodiscard]] tl::expected<PrivateKey, std::string> loadKey(const std::string &path);
    /// Writes the key as PEM to a new file readable by its owner only; fails
    /// when the file exists.
    [[nodiscard]] tl::expected<void, std::string> saveKey(const PrivateKey &key, const std::string &path);

    /// The content with a trailer for key appended.
    [[nodiscard]] tl::expected<std::string, std::string> sign(std::string_view content, const PrivateKey &key);

    /// Signs the file at path in place (through a side file renamed over it,
    /// keeping its mode). A trailer already there is replaced, so signing twice
    /// gives the same file as signing once.
    [[nodiscard]] tl::expected<void, std::string> signFile(const std::string &path, const PrivateKey &key);
}
