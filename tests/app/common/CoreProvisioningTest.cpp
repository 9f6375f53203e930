#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QTemporaryDir>

#include "PlatformTestUtil.h"
#include "TaskProbe.h"
#include "Wait.h"
#include "common/AppPath.h"
#include "common/CommonPrint.h"

using namespace Qt::StringLiterals;
using namespace PlatformTestUtil;

namespace
{
    const QByteArray digestV1 = "135b1786af6a09669facc81373456b31bf3eef75140229ceae44fa49348e70d4";
    const QByteArray digestV2 = "d0688b55fe99bb9d5d38c33817562b0d48d24cb33ab4e29550772440b26738f2";

    class CoreProvisioningTest : public ::testing::Test
    {
    public:
        void SetUp() override
        {
            QDir().mkpath(root.filePath(u"bundle"_s));
            paths = std::make_unique<AppPath>(AppPath::Locations { root.filePath(u"home"_s),
                root.filePath(u"downloads"_s), root.filePath(u"tmp"_s), root.filePath(u"bundle"_s) });
            CommonPrint::instance().setAttached(true);
            QObject::connect(&CommonPrint::instance(), &CommonPrint::entryLogged, &logContext,
                [this](LogLevel, const QString &payload, const QDateTime &) { logs.append(payload); });
        }

        void TearDown() override { CommonPrint::instance().setAttached(false); }

        void ship(const QByteArray &content) { ASSERT_TRUE(writeFile(paths->bundledCorePath(), content)); }

        void provision()
        {
            TaskProbe probe(paths->provisionExternalCore());
            ASSERT_TRUE(TestWait::until([&] { return probe.done(); }));
            ASSERT_FALSE(probe.error());
        }

        QString sideFile() const { return paths->corePath() + u".new"_s; }

        QTemporaryDir root;
        std::unique_ptr<AppPath> paths;
        QObject logContext;
        QStringList logs;
    };

    TEST_F(CoreProvisioningTest, FirstStartCopiesTheCoreAndWritesTheStamp)
    {
        ship("core-v1");
        provision();
        EXPECT_EQ(readFile(paths->corePath()), QByteArray("core-v1"));
        EXPECT_EQ(mode(paths->corePath()), 0755);
        EXPECT_EQ(readFile(paths->coreStampPath()), digestV1);
        EXPECT_FALSE(QFileInfo::exists(sideFile()));
        EXPECT_EQ(logs, QStringList { u"[APP] provisionExternalCore: 已铺设核心 → "_s + paths->corePath() });
    }

    // What is on disk before a start with the shipped core "core-v1", and
    // whether that start must make a fresh copy.
    struct StartCase
    {
        const char *name;
        std::function<void(CoreProvisioningTest &)> prepare;
        bool copies;

        friend void PrintTo(const StartCase &c, std::ostream *out) { *out << c.name; }
    };

    class CoreProvisioningStartTest : public CoreProvisioningTest, public ::testing::WithParamInterface<StartCase>
    {
    };

    TEST_P(CoreProvisioningStartTest, CopiesOnlyWhenCopyOrStampDisagrees)
    {
        ship("core-v1");
        // An earlier run left a copy the user has since authorised (its mode changed).
        ASSERT_TRUE(writeFile(paths->corePath(), "authorised copy"));
        QFile::setPermissions(paths->corePath(), QFileDevice::Permissions(0x7700));
        ASSERT_TRUE(writeFile(paths->coreStampPath(), digestV1));
        GetParam().prepare(*this);

        provision();

        if (GetParam().copies) {
            EXPECT_EQ(readFile(paths->corePath()), QByteArray("core-v1"));
            EXPECT_EQ(mode(paths->corePath()), 0755);
            EXPECT_EQ(readFile(paths->coreStampPath()), digestV1);
        } else {
            EXPECT_EQ(readFile(paths->corePath()), QByteArray("authorised copy"));
            EXPECT_EQ(mode(paths->corePath()), 0700);
            EXPECT_TRUE(logs.isEmpty());
        }
        EXPECT_FALSE(QFileInfo::exists(sideFile()));
    }

    INSTANTIATE_TEST_SUITE_P(Cases, CoreProvisioningStartTest,
        ::testing::Values(StartCase { "Unchanged", [](CoreProvisioningTest &) {}, false },
            StartCase { "StampWithLineEnd",
                [](CoreProvisioningTest &t) { writeFile(t.paths->coreStampPath(), digestV1 + "\n"); }, false },
            StartCase {
                "BundleUpdated", [](CoreProvisioningTest &t) { writeFile(t.paths->coreStampPath(), digestV2); }, true },
            StartCase {
                "StampMissing", [](CoreProvisioningTest &t) { QFile::remove(t.paths->coreStampPath()); }, true },
            StartCase { "CopyDeleted", [](CoreProvisioningTest &t) { QFile::remove(t.paths->corePath()); }, true },
            StartCase { "StaleSideFile",
                [](CoreProvisioningTest &t) {
                    writeFile(t.sideFile(), "half a copy");
                    QFile::remove(t.paths->coreStampPath());
                },
                true }),
        [](const auto &info) { return std::string(info.param.name); });

    TEST_F(CoreProvisioningTest, ApplicationUpdateReplacesCopyAndStamp)
    {
        ship("core-v1");
        provision();
        ship("core-v2");
        provision();
        EXPECT_EQ(readFile(paths->corePath()), QByteArray("core-v2"));
        EXPECT_EQ(readFile(paths->coreStampPath()), digestV2);
    }

    TEST_F(CoreProvisioningTest, MissingBundledCoreChangesNothing)
    {
        provision();
        EXPECT_EQ(logs, QStringList { u"[APP] provisionExternalCore: bundle 内核心不存在,跳过"_s });
        EXPECT_TRUE(QDir(paths->homeDirPath()).isEmpty());
        EXPECT_EQ(paths->corePath(), paths->homeDirPath() + u"/TorvaneCore"_s);
    }

    TEST_F(CoreProvisioningTest, FailureIsLoggedAndLeavesNoStamp)
    {
        ship("core-v1");
        // Something that cannot be replaced by a file sits where the copy goes.
        QDir().mkpath(paths->corePath() + u"/occupied"_s);
        provision();
        ASSERT_EQ(logs.size(), 1);
        EXPECT_TRUE(logs.first().startsWith(u"[APP] provisionExternalCore failed: "_s)) << logs.first().toStdString();
        EXPECT_FALSE(QFileInfo::exists(paths->coreStampPath()));
        EXPECT_FALSE(QFileInfo::exists(sideFile()));
        EXPECT_TRUE(QFileInfo(paths->corePath() + u"/occupied"_s).isDir());
    }
}
