/*
 * Creates, stores and loads Ed25519 keys and appends the trailer that CoreSignature verifies. sign
 * works in memory and builds the message with the verifier's own signedMessage and keyIdOf, so
 * both sides agree on the format. signFile wraps it for files: it reads the content, drops an
 * existing trailer, signs, writes a side file and renames that over the original. Failures come
 * back as text, taken from OpenSSL's error queue or from errno depending on which call failed.
 */
#include "CoreSigner.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace CoreSigner
{
    namespace
    {
        std::string openSslError(const std::string &what)
        {
            // Takes the oldest queued error and removes it. An empty queue is normal when our own
            // test failed rather than a library call, and then the text stands alone.
            const unsigned long code = ERR_get_error();
            if (code == 0)
                return what;
            std::array<char, 256> text {};
            ERR_error_string_n(code, text.data(), text.size());
            return what + ": " + text.data();
        }

        std::string systemError(const std::string &what)
        {
            return what + ": " + std::strerror(errno);
        }

        // Looks only at length and magic, not at the key id, so a file signed with another key is
        // recognised too and gets a new trailer instead of a second one. The length test comes
        // first because substr would throw on a start beyond the end.
        bool hasTrailer(std::string_view content)
        {
            using namespace CoreSignature;
            return content.size() >= trailerSize && content.substr(content.size() - magic.size()) == magic;
        }
    }

    void KeyFree::operator()(evp_pkey_st *key) const
    {
        EVP_PKEY_free(key);
    }

    tl::expected<PrivateKey, std::string> generateKey()
    {
        PrivateKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        if (!key)
            return tl::unexpected(openSslError("Ed25519 key generation failed"));
        return key;
    }

    tl::expected<CoreSignature::PublicKey, std::string> publicKeyOf(const PrivateKey &key)
    {
        CoreSignature::PublicKey raw {};
        // Goes in as the room available and comes back as the bytes written, so it is compared
        // again after the call.
        std::size_t size = raw.size();
        if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &size) != 1 || size != raw.size())
            return tl::unexpected(openSslError("not an Ed25519 key"));
        return raw;
    }

    tl::expected<PrivateKey, std::string> loadKey(const std::string &path)
    {
        FILE *file = std::fopen(path.c_str(), "rb");
        if (!file)
            return tl::unexpected(systemError("cannot open " + path));
        // With no password callback, OpenSSL's default one applies, which asks on the terminal
        // when the key is encrypted.
        PrivateKey key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
        std::fclose(file);
        if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
            return tl::unexpected(openSslError("no Ed25519 private key in " + path));
        return key;
    }

    tl::expected<void, std::string> saveKey(const PrivateKey &key, const std::string &path)
    {
        // O_EXCL makes the call fail if the path exists, so a key is never overwritten. The mode
        // given at creation means the file is at no moment readable by others.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return tl::unexpected(systemError("cannot create " + path));
        FILE *file = ::fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            return tl::unexpected(systemError("cannot write " + path));
        }
        // The null cipher stores the key without a passphrase, so loading it asks for none.
        const bool written = PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        // fclose flushes the buffer, so a full disk may show up only here. It stands first in the
        // condition so that the file, and the descriptor it took over, is closed even when writing
        // failed.
        if (std::fclose(file) != 0 || !written) {
            ::unlink(path.c_str());
            return tl::unexpected(openSslError("cannot write " + path));
        }
        return {};
    }

    // Returns the content followed by the 80-byte trailer. Whatever is passed in counts as core
    // bytes, so a caller must strip an old trailer first, as signFile does.
    tl::expected<std::string, std::string> sign(std::string_view content, const PrivateKey &key)
    {
        using namespace CoreSignature;
        const auto publicKey = publicKeyOf(key);
        if (!publicKey)
            return tl::unexpected(publicKey.error());

        Digest digest {};
        unsigned int digestLength = 0;
        if (EVP_Digest(content.data(), content.size(), digest.data(), &digestLength, EVP_sha256(), nullptr) != 1)
            return tl::unexpected(openSslError("SHA-256 failed"));
        const std::vector<unsigned char> message = signedMessage(digest);

        std::array<unsigned char, signatureSize> signature {};
        std::size_t signatureLength = signature.size();
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        const bool signedOk = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key.get()) == 1
            && EVP_DigestSign(ctx, signature.data(), &signatureLength, message.data(), message.size()) == 1
            && signatureLength == signature.size();
        // Reached on success and failure alike, and freeing null does nothing, so the result is
        // tested only afterwards.
        EVP_MD_CTX_free(ctx);
        if (!signedOk)
            return tl::unexpected(openSslError("Ed25519 signing failed"));

        const KeyId id = keyIdOf(*publicKey);
        std::string out(content);
        // The order signature, key id, magic must match the offsets that verifyDescriptor computes
        // from the end of the file.
        out.append(reinterpret_cast<const char *>(signature.data()), signature.size());
        out.append(reinterpret_cast<const char *>(id.data()), id.size());
        out.append(magic);
        return out;
    }

    tl::expected<void, std::string> signFile(const std::string &path, const PrivateKey &key)
    {
        std::string content;
        {
            std::ifstream in(path, std::ios::binary);
            if (!in)
                return tl::unexpected(systemError("cannot read " + path));
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (in.bad())
                return tl::unexpected(systemError("cannot read " + path));
        }
        struct stat info
        {
        };
        if (::stat(path.c_str(), &info) != 0)
            return tl::unexpected(systemError("cannot stat " + path));

        std::string_view unsignedContent(content);
        // Makes signing repeatable: a signed file of 1000 bytes is cut to its 920 bytes of content
        // and grows back to 1000. Only the view shrinks, so content has to outlive the call to
        // sign.
        if (hasTrailer(unsignedContent))
            unsignedContent.remove_suffix(CoreSignature::trailerSize);
        const auto signedContent = sign(unsignedContent, key);
        if (!signedContent)
            return tl::unexpected(signedContent.error());

        // The side file lies in the same directory and so normally on the same file system, which
        // rename needs. One left by an interrupted run is removed first, since O_EXCL would refuse
        // it.
        const std::string side = path + ".signing";
        ::unlink(side.c_str());
        const int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return tl::unexpected(systemError("cannot create " + side));
        const char *data = signedContent->data();
        std::size_t left = signedContent->size();
        bool ok = true;
        // write may take only part of the data, so the loop moves on by what was accepted and
        // repeats a call that a signal interrupted.
        while (ok && left > 0) {
            const ssize_t wrote = ::write(fd, data, left);
            if (wrote < 0 && errno == EINTR)
                continue;
            ok = wrote > 0;
            if (ok) {
                data += wrote;
                left -= static_cast<std::size_t>(wrote);
            }
        }
        // The original mode is set after the last write, because writing can clear the set-user-ID
        // bit. fsync precedes the rename so that the new name does not point to data still missing
        // from the disk after a crash.
        ok = ok && ::fchmod(fd, info.st_mode & 07777) == 0 && ::fsync(fd) == 0;
        // The text is built before close, which could change errno.
        const std::string failure = ok ? std::string() : systemError("cannot write " + side);
        ::close(fd);
        // rename replaces the path in one step, so readers see either the old file or the complete
        // signed one. The result is a new inode, and a descriptor opened earlier still refers to
        // the old file.
        if (!ok || ::rename(side.c_str(), path.c_str()) != 0) {
            const std::string error = ok ? systemError("cannot rename " + side) : failure;
            ::unlink(side.c_str());
            return tl::unexpected(error);
        }
        return {};
    }
}
