/*
 * Checks CoreSignature's verifying and CoreSigner's signing against each other on small made-up
 * cores. A signed file is its content followed by a trailer of signature, key id and magic, and
 * the signed message is an identifier, a NUL and the SHA-256 digest of the content. The verifying
 * tests break one of these parts at a time and expect a particular Status, while the signing tests
 * work on files in a fresh TempPrefix. The last test needs the real core to be built first, as it
 * reads it from the build folder.
 */
#include "CoreSignature.h"
#include "CoreSigner.h"
#include "EmbeddedKey.h"
#include "TunWardenTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "TestPaths.h"
#include <fcntl.h>
#include <unistd.h>

using namespace TunWardenTest;
using CoreSignature::Status;

namespace
{
    // Goes through a real file because verifyFile takes a path. The prefix lives for this one
    // call, so the cases in a table cannot see each other's files.
    Status verifyBytes(const std::string &bytes)
    {
        TempPrefix prefix;
        const std::string path = prefix.path() + "/core";
        writeFile(path, bytes);
        return CoreSignature::verifyFile(path, trustedPublicKey());
    }

    // A well-formed trailer whose signature covers another program's
    // identifier, made with the trusted key.
    std::string signedForOtherIdentifier(const std::string &content)
    {
        CoreSignature::Digest digest {};
        unsigned int size = 0;
        EVP_Digest(content.data(), content.size(), digest.data(), &size, EVP_sha256(), nullptr);
        // The NUL separates the identifier from the digest, so the signed message here is 9 + 1 +
        // digest.size() bytes. Key, digest and layout are all right, which leaves the identifier
        // as the one reason for a refusal.
        std::string message = "OtherTool";
        message += '\0';
        message.append(reinterpret_cast<const char *>(digest.data()), digest.size());

        std::array<unsigned char, CoreSignature::signatureSize> signature {};
        std::size_t length = signature.size();
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, trustedKey().get());
        EVP_DigestSign(
            ctx, signature.data(), &length, reinterpret_cast<const unsigned char *>(message.data()), message.size());
        EVP_MD_CTX_free(ctx);

        const CoreSignature::KeyId id = CoreSignature::keyIdOf(trustedPublicKey());
        std::string out = content;
        // The order signature, key id, magic has to match what the verifier reads from the end of
        // the file. With a wrong order the test would get a different Status than the bad
        // signature it is after.
        out.append(reinterpret_cast<const char *>(signature.data()), signature.size());
        out.append(reinterpret_cast<const char *>(id.data()), id.size());
        out.append(CoreSignature::magic);
        return out;
    }
}

TEST(CoreSignatureTest, AcceptsOnlyACoreSignedWithTheTrustedKeyForTheCoreIdentifier)
{
    const std::string good = signedCore(trustedKey());
    std::string tamperedContent = good;
    // Flips one bit inside the content, so coreContent's default size has to stay above 100. With
    // a smaller one the flip would land in the trailer and test something else.
    tamperedContent[100] ^= 0x01;
    std::string tamperedSignature = good;
    // size - trailerSize is the offset of the first trailer byte. The signature comes first there,
    // so + 3 hits its fourth byte and leaves the key id and the magic intact.
    tamperedSignature[good.size() - CoreSignature::trailerSize + 3] ^= 0x01;

    // The Status tells how far a check got: no usable trailer gives noSignature, a foreign key id
    // gives unknownKey, and a known key over the wrong bytes gives badSignature. The magic alone
    // is too short to be a trailer, while a full trailer over empty content is valid.
    const std::vector<std::tuple<std::string, std::string, Status>> cases = {
        { "signed", good, Status::valid },
        { "unsigned", coreContent(), Status::noSignature },
        { "shorter than a trailer", "MVCSIG01", Status::noSignature },
        { "empty", "", Status::noSignature },
        { "other key", signedCore(otherKey()), Status::unknownKey },
        { "content changed", tamperedContent, Status::badSignature },
        { "signature changed", tamperedSignature, Status::badSignature },
        { "signed for another program", signedForOtherIdentifier(coreContent()), Status::badSignature },
        { "trailer only", signedCore(trustedKey(), 0), Status::valid },
    };
    for (const auto &[label, bytes, expected] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(verifyBytes(bytes), expected);
    }
}

TEST(CoreSignatureTest, ReadsThroughTheDescriptorWithoutMovingItsOffset)
{
    TempPrefix prefix;
    const std::string path = prefix.path() + "/core";
    // 3 << 20 is 3145728 bytes of content, far more than the other cases use, so the digest is
    // also checked over a large file.
    writeFile(path, signedCore(trustedKey(), 3 << 20));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(path.c_str()), 0); // the path no longer matters
    EXPECT_EQ(CoreSignature::verifyDescriptor(fd, trustedPublicKey()), Status::valid);
    // Seeking by 0 from the current position reports the offset without changing it. A verifier
    // that used plain reads on the descriptor would leave it at a value above 0.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    ::close(fd);
}

TEST(CoreSignatureTest, VerifyFileRefusesLinksAndMissingFiles)
{
    TempPrefix prefix;
    const std::string path = prefix.path() + "/core";
    writeFile(path, signedCore(trustedKey()));
    const std::string link = prefix.path() + "/link";
    ::symlink(path.c_str(), link.c_str());
    // Shows that the target itself is valid, so the refusal on the next line can come from nothing
    // but the link.
    EXPECT_EQ(CoreSignature::verifyFile(path, trustedPublicKey()), Status::valid);
    EXPECT_EQ(CoreSignature::verifyFile(link, trustedPublicKey()), Status::readFailed);
    EXPECT_EQ(CoreSignature::verifyFile(prefix.path() + "/missing", trustedPublicKey()), Status::readFailed);
}

TEST(CoreSignerTest, SigningAFileTwiceEqualsSigningItOnceAndKeepsItsMode)
{
    TempPrefix prefix;
    const std::string path = prefix.path() + "/core";
    // 0751 is an unlikely default, so a signer that recreated the file without copying its mode
    // would be noticed below.
    writeFile(path, coreContent(10000), 0751);
    ASSERT_TRUE(CoreSigner::signFile(path, trustedKey()));
    const std::string once = readFile(path);
    ASSERT_TRUE(CoreSigner::signFile(path, trustedKey()));
    EXPECT_EQ(readFile(path), once);
    // Comparing whole files works because the same key and content give the same signature bytes.
    // A signature scheme with a random part would break this line and the one before it.
    EXPECT_EQ(once, signedCore(trustedKey(), 10000));
    EXPECT_EQ(fileState(path).mode, 0751u);

    // Re-signing with another key replaces the trailer instead of stacking.
    ASSERT_TRUE(CoreSigner::signFile(path, otherKey()));
    EXPECT_EQ(readFile(path).size(), once.size());
    EXPECT_EQ(CoreSignature::verifyFile(path, *CoreSigner::publicKeyOf(otherKey())), Status::valid);
}

TEST(CoreSignerTest, KeysRoundTripThroughAPrivateFile)
{
    TempPrefix prefix;
    const std::string path = prefix.path() + "/key.pem";
    ASSERT_TRUE(CoreSigner::saveKey(trustedKey(), path));
    EXPECT_EQ(fileState(path).mode, 0600u);
    const auto loaded = CoreSigner::loadKey(path);
    ASSERT_TRUE(loaded) << loaded.error();
    // Compares the public halves, which match only if the private key came back from the file as
    // the same key.
    EXPECT_EQ(*CoreSigner::publicKeyOf(*loaded), trustedPublicKey());
    EXPECT_FALSE(CoreSigner::saveKey(trustedKey(), path)); // never overwrites
    EXPECT_FALSE(CoreSigner::loadKey(prefix.path() + "/missing.pem"));
}

TEST(CoreSignatureTest, TheBuiltCoreCarriesTheSignatureTheHelperTrusts)
{
    // MELVORA_BINARY_DIR has to be a string literal set by the build, as it is joined to the rest
    // of the path at compile time.
    const std::string core = MELVORA_BINARY_DIR "/bin/TorvaneCore";
    EXPECT_EQ(CoreSignature::verifyFile(core, embeddedCorePublicKey()), Status::valid);
}
