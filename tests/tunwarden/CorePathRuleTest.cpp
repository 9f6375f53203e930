/*
 * Checks which paths CorePathRule accepts for a core and how it resolves them. The fixture builds
 * a temporary home tree of real files, a directory and symbolic links, and the two table tests
 * send paths through validate() against that tree. A refusal must carry a message and no resolved
 * path; an acceptance is the reverse and also names the home. The two plain tests do without the
 * fixture: one calls resolvePath directly, the other leaves the homes root at its default.
 */
#include "CorePathRule.h"
#include "TunWardenTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace TunWardenTest;

namespace
{
    // The resolved path follows this text, not the path as passed: the dot-dot and carol cases
    // both expect outsideCore after it.
    const std::string badLocation = "corePath must be Melvora external core under "
                                    "/home/<user>/.local/share/com.melvora.app, got: ";

    class CorePathRuleTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            aliceCore = prefix.corePath("alice");
            writeFile(aliceCore, coreContent());
            aliceSecondName = prefix.dataFolder("alice") + "/MelvoraCore";
            writeFile(aliceSecondName, coreContent());
            makeDirs(prefix.corePath("bob")); // a directory where the core belongs
            makeDirs(prefix.path() + "/elsewhere");
            linkToAlice = prefix.path() + "/elsewhere/link";
            ::symlink(aliceCore.c_str(), linkToAlice.c_str());
            makeDirs(prefix.path() + "/outside");
            outsideCore = prefix.path() + "/outside/TorvaneCore";
            writeFile(outsideCore, coreContent());
            ::symlink(outsideCore.c_str(), prefix.corePath("carol").c_str());
            // These dots are part of a name, so resolving keeps them and the path is refused. Real
            // ".." steps vanish in resolving, which is why the accepting test can use one.
            makeDirs(prefix.homesRoot() + "a..b/.local/share/com.melvora.app");
        }

        [[nodiscard]] CorePathRule::Result validate(const std::string &path) const
        {
            return CorePathRule::validateCorePath(path, prefix.homesRoot());
        }

        TempPrefix prefix;
        std::string aliceCore;
        std::string aliceSecondName;
        std::string linkToAlice;
        std::string outsideCore;
    };

    struct Refusal
    {
        std::string label;
        std::string path;
        std::string message;
    };
}

TEST_F(CorePathRuleTest, RefusesWithTheMessageOfTheFirstFailingRule)
{
    const std::string p = prefix.path();
    const std::string data = "/.local/share/com.melvora.app/";
    // Order matters here: the files in the home component cases do not exist, yet the home message
    // is expected, so that rule has to run before the regular file check.
    const std::vector<Refusal> cases = {
        { "empty", "", "empty corePath" },
        { "two dots inside a name", p + "/home/a..b" + data + "TorvaneCore", "corePath contains .." },
        { "outside the homes root", "/etc/passwd", badLocation + "/etc/passwd" },
        { "outside through dot-dot", p + "/home/alice/../../outside/TorvaneCore", badLocation + outsideCore },
        { "wrong file name", p + "/home/alice" + data + "OtherCore",
            badLocation + p + "/home/alice" + data + "OtherCore" },
        { "no home component", p + "/home" + data + "TorvaneCore",
            "corePath has invalid user home component: " + p + "/home" + data + "TorvaneCore" },
        { "two home components", p + "/home/alice/extra" + data + "TorvaneCore",
            "corePath has invalid user home component: " + p + "/home/alice/extra" + data + "TorvaneCore" },
        { "directory", prefix.corePath("bob"), "corePath not a regular file: " + prefix.corePath("bob") },
        { "missing file", p + "/home/dave" + data + "TorvaneCore",
            "corePath not a regular file: " + p + "/home/dave" + data + "TorvaneCore" },
        { "link at the allowed place pointing outside", prefix.corePath("carol"), badLocation + outsideCore },
    };
    for (const Refusal &refusal : cases) {
        SCOPED_TRACE(refusal.label);
        const CorePathRule::Result result = validate(refusal.path);
        EXPECT_FALSE(result.resolvedPath.has_value());
        EXPECT_EQ(result.message.value_or("<accepted>"), refusal.message);
    }
}

TEST_F(CorePathRuleTest, AcceptsTheCoreUnderEitherNameAndThroughLinks)
{
    const std::string p = prefix.path();
    const std::vector<std::pair<std::string, std::string>> cases = {
        { aliceCore, aliceCore },
        { aliceSecondName, aliceSecondName },
        { linkToAlice, aliceCore },
        { p + "/home/alice/.local/share/com.melvora.app/../com.melvora.app/./TorvaneCore", aliceCore },
        { p + "//home///alice/.local/share/com.melvora.app/TorvaneCore", aliceCore },
    };
    for (const auto &[path, resolved] : cases) {
        SCOPED_TRACE(path);
        const CorePathRule::Result result = validate(path);
        // Must be an ASSERT: the next line dereferences the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(result.resolvedPath.has_value()) << result.message.value_or("");
        EXPECT_EQ(*result.resolvedPath, resolved);
        EXPECT_FALSE(result.message.has_value());
        EXPECT_EQ(result.homePath, p + "/home/alice");
    }
}

TEST(CorePathRuleResolve, KeepsMissingPartsAndNormalisesThem)
{
    TempPrefix prefix;
    const std::string p = prefix.path();
    // Neither "x" nor "y" exists, so "y/.." has to be cancelled without help from the file system.
    EXPECT_EQ(CorePathRule::resolvePath(p + "/home/x/y/../z/./TorvaneCore"), p + "/home/x/z/TorvaneCore");
    // With a prefix such as /tmp/x, the three steps lead from /tmp/x/home to /tmp/x, /tmp and "/".
    // A prefix more than two levels deep would break this expectation.
    EXPECT_EQ(CorePathRule::resolvePath(p + "/home/../../.."), "/");
    makeDirs(p + "/real");
    ::symlink((p + "/real").c_str(), (p + "/link").c_str());
    EXPECT_EQ(CorePathRule::resolvePath(p + "/link/missing/file"), p + "/real/missing/file");
}

TEST(CorePathRuleDefault, UsesTheHomesOfTheSystem)
{
    // Being refused only as a missing file shows that the path passed the location rules under
    // /home. The test relies on no such home existing.
    const CorePathRule::Result result
        = CorePathRule::validateCorePath("/home/nobody-here-at-all/.local/share/com.melvora.app/TorvaneCore");
    EXPECT_EQ(result.message.value_or(""),
        "corePath not a regular file: /home/nobody-here-at-all/.local/share/com.melvora.app/TorvaneCore");
}
