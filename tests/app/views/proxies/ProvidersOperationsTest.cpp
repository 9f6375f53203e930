/*
 * Checks how proxy providers are updated and how a picked file is loaded into one of them. SetUp()
 * builds the operations over lambdas that note each call in a list or counter and answer from
 * members of the fixture, so a test first sets the refusals or the picked bytes, then runs an
 * operation, then compares the records and the files. The files lie in a temporary home directory,
 * with the provider area at profiles/providers below it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "RunTask.h"
#include "views/proxies/ProvidersOperations.h"

using namespace Qt::StringLiterals;

namespace
{
    // A file that cannot be opened reads as empty bytes, so this cannot prove that a file is
    // absent; use QFile::exists() for that.
    QByteArray providerFileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeProviderFileBytes(const QString &path, const QByteArray &bytes)
    {
        // QFile creates the file but not its directories, so opening a path such as 7/proxy/abc
        // would fail without this.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // ASSERT_TRUE leaves only this helper, not the calling test. The failure is still
        // recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Tests that need another kind overwrite vehicleType with "File". Without a path the provider
    // has no file to side-load into.
    ExternalProvider httpProvider(const QString &name, std::optional<QString> path = std::nullopt)
    {
        ExternalProvider provider;
        provider.name = name;
        provider.type = u"Proxy"_s;
        provider.vehicleType = u"HTTP"_s;
        provider.path = std::move(path);
        return provider;
    }
}

class ProvidersOperationsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs against
        // a missing directory.
        ASSERT_TRUE(m_home.isValid());
        m_area = m_home.filePath(u"profiles/providers"_s);
        QDir().mkpath(m_area);
        m_operations = std::make_unique<ProvidersOperations>(ProvidersOperations::Dependencies {
            .updateProvider = [this](ExternalProvider provider) -> QCoro::Task<tl::expected<QString, QString>> {
                updated.append(provider.name);
                co_return refusals.value(provider.name, QString());
            },
            .sideLoad = [this](QString name, QString content) -> QCoro::Task<QString> {
                sent.append(name + u':' + content);
                co_return sideLoadRefusal;
            },
            .refreshProvider = [this](QString name) -> QCoro::Task<tl::expected<void, QString>> {
                refreshed.append(name);
                co_return tl::expected<void, QString> {};
            },
            .updateGroupsDebounce = [this] { ++groupRefreshes; },
            .showMessages = [this](QList<UpdatingMessage> messages) -> QCoro::Task<> {
                dialogs.append(messages);
                co_return;
            },
            // A copy: co_return of a member would move it out.
            .pickFile = [this]() -> QCoro::Task<std::optional<QByteArray>> {
                const std::optional<QByteArray> copy = picked;
                co_return copy;
            },
            .providerArea = m_area,
            .homeDir = m_home.path(),
        });
    }

    // Declared first and so destroyed last, after the operations that work below it; its
    // destructor removes the directory.
    QTemporaryDir m_home;
    QString m_area;
    std::unique_ptr<ProvidersOperations> m_operations;
    // Provider name to the message its update fails with.
    QHash<QString, QString> refusals;
    QStringList updated;
    QStringList sent;
    QStringList refreshed;
    QString sideLoadRefusal;
    int groupRefreshes = 0;
    QList<QList<UpdatingMessage>> dialogs;
    // Three states matter: bytes are a picked file, empty bytes an empty file, and nullopt a
    // cancelled dialog.
    std::optional<QByteArray> picked = QByteArray("proxies: []\n");
};

TEST_F(ProvidersOperationsTest, UpdateAllCollectsFailuresIntoOneDialog)
{
    refusals.insert(u"b"_s, u"download failed"_s);
    refusals.insert(u"c"_s, u"bad yaml"_s);
    ExternalProvider local = httpProvider(u"d"_s);
    local.vehicleType = u"File"_s;
    const auto failures
        = runTask(m_operations->updateAll({ httpProvider(u"a"_s), httpProvider(u"b"_s), httpProvider(u"c"_s), local }));
    // The refusals of b and c must not stop the run: d comes after both and is still updated.
    EXPECT_EQ(updated, (QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s })) << "every provider, whatever its vehicle";
    const QList<UpdatingMessage> expected { { u"b"_s, u"download failed"_s }, { u"c"_s, u"bad yaml"_s } };
    EXPECT_EQ(failures, expected);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first(), expected);
    // One refresh for the whole batch of four, not one per provider.
    EXPECT_EQ(groupRefreshes, 1);

    refusals.clear();
    EXPECT_TRUE(runTask(m_operations->updateAll({ httpProvider(u"a"_s) })).isEmpty());
    EXPECT_EQ(dialogs.size(), 1) << "all succeeded: no dialog";
}

TEST_F(ProvidersOperationsTest, UpdateOneOnlyForHttpAndReportsTheCoreMessage)
{
    ExternalProvider local = httpProvider(u"f"_s);
    local.vehicleType = u"File"_s;
    // A provider that is not HTTP counts as a success, though no request is made for it.
    EXPECT_TRUE(runTask(m_operations->updateOne(local)).has_value());
    EXPECT_TRUE(updated.isEmpty());
    refusals.insert(u"a"_s, u"timeout"_s);
    const auto failed = runTask(m_operations->updateOne(httpProvider(u"a"_s)));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), u"timeout"_s);
    // The total over both calls.
    EXPECT_EQ(groupRefreshes, 1);
}

TEST_F(ProvidersOperationsTest, SideLoadWritesOnlyAfterTheCoreAccepted)
{
    const QString file = m_area + u"/7/proxy/abc"_s;
    // The old content makes a write that comes too early visible, since a refused upload must
    // leave these bytes in place.
    writeProviderFileBytes(file, "old\n");

    sideLoadRefusal = u"invalid content"_s;
    const auto refused = runTask(m_operations->sideLoad(httpProvider(u"p"_s, file)));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), u"invalid content"_s);
    EXPECT_EQ(providerFileBytes(file), "old\n") << "a rejected upload keeps the old file";
    EXPECT_TRUE(refreshed.isEmpty());

    sideLoadRefusal.clear();
    // The relative path is resolved against homeDir, which leads to the same file as the absolute
    // path used above.
    EXPECT_TRUE(runTask(m_operations->sideLoad(httpProvider(u"p"_s, u"profiles/providers/7/proxy/abc"_s))).has_value());
    EXPECT_EQ(providerFileBytes(file), "proxies: []\n");
    EXPECT_EQ(sent.last(), u"p:proxies: []\n"_s);
    EXPECT_EQ(refreshed, QStringList { u"p"_s });
    EXPECT_EQ(groupRefreshes, 2) << "the groups refresh in every case";
    EXPECT_TRUE(QDir(m_area + u"/7/proxy"_s).entryList(QDir::Files) == QStringList { u"abc"_s })
        << "no side file left behind";
}

TEST_F(ProvidersOperationsTest, SideLoadOutsideTheProviderAreaIsRefused)
{
    const QString outside = m_home.filePath(u"config.yaml"_s);
    writeProviderFileBytes(outside, "keep\n");
    QDir().mkpath(m_area + u"/7"_s);
    ASSERT_TRUE(QFile::link(m_home.path(), m_area + u"/7/escape"_s));
    // In turn: an absolute path outside the area, a relative one that resolves to
    // home/config.yaml, one that starts with the area but climbs out through "..", one that leaves
    // through the symbolic link, and the area itself, which is a directory. Comparing the start of
    // the text would let the third and fourth pass, so the path has to be resolved first.
    const QStringList paths {
        outside,
        u"config.yaml"_s,
        m_area + u"/../../config.yaml"_s,
        m_area + u"/7/escape/config.yaml"_s,
        m_area,
    };
    for (const QString &path : paths) {
        const auto result = runTask(m_operations->sideLoad(httpProvider(u"p"_s, path)));
        EXPECT_FALSE(result.has_value()) << path.toStdString();
    }
    EXPECT_TRUE(sent.isEmpty()) << "nothing reaches the core";
    // The first four paths all lead to this file, so a single write through one of them would
    // change it.
    EXPECT_EQ(providerFileBytes(outside), "keep\n");
}

// Nothing to load is not an error: the three calls report success, but send nothing and create no
// file.
TEST_F(ProvidersOperationsTest, CancelledOrEmptyPickChangesNothing)
{
    const QString file = m_area + u"/7/proxy/abc"_s;
    picked = std::nullopt;
    EXPECT_TRUE(runTask(m_operations->sideLoad(httpProvider(u"p"_s, file))).has_value());
    picked = QByteArray();
    EXPECT_TRUE(runTask(m_operations->sideLoad(httpProvider(u"p"_s, file))).has_value());
    // Gives the last call real content, so that the missing path is the one reason left to do
    // nothing.
    picked = QByteArray("x");
    EXPECT_TRUE(runTask(m_operations->sideLoad(httpProvider(u"p"_s))).has_value()) << "no path";
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(QFile::exists(file));
}
