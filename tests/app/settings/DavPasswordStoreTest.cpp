/*
 * Exercises how the WebDAV password lives in a keyring while the other settings stay in the
 * document. Loading moves a password found in the document to the keyring, or fills in a missing
 * one from there; saving files, replaces or removes the entry. An in-memory keyring shows the
 * stored secrets, counts reads and can be told to fail. Some tests call the password store
 * directly, others go through `ConfigStore` and a preferences file on disk. The last one uses the
 * real credential store with no session bus to reach.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "InMemoryCredentialStore.h"
#include "RunTask.h"
#include "TestPrinters.h"
#include "models/Config.h"
#include "settings/ConfigStore.h"
#include "settings/DavPasswordStore.h"
#include "settings/Preferences.h"
#include "settings/credentials/CredentialStoreImpl.h"

using namespace Qt::StringLiterals;

namespace
{
    // Address and user together form the keyring key, so both have to match the values in
    // `olderDocument`.
    const QString uri = u"https://dav.example/backup"_s;
    const QString user = u"anna"_s;

    // A settings document as an older version wrote it, password included.
    Json olderDocument()
    {
        return Json::parse(R"({"overrideDns": true,
            "davProps": {"uri": "https://dav.example/backup", "user": "anna", "password": "s3cret-pw"}})");
    }
}

class DavPasswordStoreTest : public testing::Test
{
protected:
    // Declared before `m_store`, which is built on it: members are initialised in this order and
    // destroyed in reverse.
    InMemoryCredentialStore m_keyring;
    DavPasswordStore m_store { m_keyring };
};

TEST_F(DavPasswordStoreTest, PasswordOfAnOlderDocumentMovesToTheKeyring)
{
    const Config decoded = Config::fromJson(olderDocument()).value();
    const Config loaded = runTask(m_store.load(decoded));

    ASSERT_TRUE(loaded.davProps.has_value());
    EXPECT_EQ(loaded.davProps->password, u"s3cret-pw"_s);
    EXPECT_TRUE(loaded.overrideDns);
    EXPECT_EQ(m_keyring.secrets().value(DavPasswordStore::secretKey(uri, user)), u"s3cret-pw"_s);

    // The next save writes no password, and the record reads back complete.
    const std::string saved = loaded.toJson().dump();
    EXPECT_EQ(saved.find("s3cret-pw"), std::string::npos);
    // The field itself has to be gone, not just emptied.
    EXPECT_EQ(saved.find("password"), std::string::npos);
    const Config reread = runTask(m_store.load(Config::fromJson(Json::parse(saved)).value()));
    // Equality includes the password, which the saved text lacks and the second load can only get
    // from the keyring.
    EXPECT_EQ(reread, loaded);
}

TEST_F(DavPasswordStoreTest, StoredSettingsRoundTripMovesTheLegacyPasswordToTheKeyring)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"shared_preferences.json"_s);
    {
        // The preferences an older version left: the password in the document.
        QFile legacy(file);
        ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
        // The settings are JSON text inside JSON: the document is dumped to a string, and that
        // string is the value of "config".
        legacy.write(QByteArray::fromStdString(Json { { "config", olderDocument().dump() } }.dump()));
    }
    const QString key = DavPasswordStore::secretKey(uri, user);
    std::optional<Config> loaded;
    {
        // The scope ends the store before the file is read below, so that no change is still
        // waiting to be written.
        Preferences preferences(file);
        auto read = runTask(ConfigStore::load(preferences, m_store));
        ASSERT_TRUE(read.has_value()) << read.error().toStdString();
        // Two layers: the outer value says that reading raised no error, the inner one that
        // settings were stored at all.
        ASSERT_TRUE(read->has_value());
        loaded = **read;
        EXPECT_EQ(loaded->davProps->password, u"s3cret-pw"_s);
        EXPECT_EQ(m_keyring.secrets().value(key), u"s3cret-pw"_s);

        Config changed = *loaded;
        changed.overrideDns = false;
        // `loaded` goes along as the previous settings. Address, user and password are unchanged,
        // so the keyring entry has to survive this save.
        EXPECT_TRUE(runTask(ConfigStore::save(preferences, m_store, changed, loaded)));
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_FALSE(text.contains("s3cret-pw")) << text.toStdString();
    EXPECT_FALSE(text.contains("password")) << text.toStdString();
    EXPECT_EQ(m_keyring.secrets().value(key), u"s3cret-pw"_s);

    // The next start reads it back whole.
    Preferences reopened(file);
    const auto reread = runTask(ConfigStore::load(reopened, m_store));
    ASSERT_TRUE(reread.has_value() && reread->has_value());
    EXPECT_EQ((*reread)->davProps->password, u"s3cret-pw"_s);
    EXPECT_FALSE((*reread)->overrideDns);

    // WebDAV switched off: the password leaves the keyring with it.
    Config withoutDav = **reread;
    withoutDav.davProps.reset();
    // The new settings no longer name an account, so the previous ones are needed to tell which
    // entry to remove.
    EXPECT_TRUE(runTask(ConfigStore::save(reopened, m_store, withoutDav, **reread)));
    EXPECT_FALSE(m_keyring.secrets().contains(key));
}

TEST_F(DavPasswordStoreTest, StoredSettingsThatDoNotDecodeAreAnErrorAndNoneAreNothing)
{
    QTemporaryDir dir;
    Preferences preferences(dir.filePath(u"shared_preferences.json"_s));
    const auto none = runTask(ConfigStore::load(preferences, m_store));
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    // Valid JSON whose address is a number, so the failure comes from decoding and not from
    // parsing.
    ASSERT_TRUE(runTask(preferences.setString(u"config"_s, u"{\"davProps\": {\"uri\": 5}}"_s)));
    const auto broken = runTask(ConfigStore::load(preferences, m_store));
    ASSERT_FALSE(broken.has_value());
    EXPECT_FALSE(broken.error().isEmpty());
    // Neither the empty nor the broken settings led to a keyring read.
    EXPECT_EQ(m_keyring.readCount(), 0);
}

TEST_F(DavPasswordStoreTest, PasswordIsFilledInFromTheKeyring)
{
    m_keyring.setSecret(DavPasswordStore::secretKey(uri, user), u"from-keyring"_s);
    DAVProps props { uri, user, QString(), u"backup.zip"_s };
    EXPECT_EQ(runTask(m_store.load(props)).password, u"from-keyring"_s);

    // Another account on the same server has no password.
    props.user = u"bob"_s;
    EXPECT_TRUE(runTask(m_store.load(props)).password.isEmpty());
}

TEST_F(DavPasswordStoreTest, UnreadableKeyringGivesAnEmptyPassword)
{
    m_keyring.setSecret(DavPasswordStore::secretKey(uri, user), u"pw"_s);
    m_keyring.setFailReads(true);
    // A failed read is not reported to the caller: the password stays empty and the other fields
    // come through.
    const DAVProps loaded = runTask(m_store.load(DAVProps { uri, user, QString(), u"backup.zip"_s }));
    EXPECT_TRUE(loaded.password.isEmpty());
    EXPECT_EQ(loaded.uri, uri);
}

TEST_F(DavPasswordStoreTest, FailedMoveKeepsThePasswordForTheSession)
{
    m_keyring.setFailWrites(true);
    const Config loaded = runTask(m_store.load(Config::fromJson(olderDocument()).value()));
    EXPECT_EQ(loaded.davProps->password, u"s3cret-pw"_s);
    // The move failed, so the loaded settings hold the password only in memory.
    EXPECT_TRUE(m_keyring.secrets().isEmpty());
    // Still never written into the document.
    EXPECT_EQ(loaded.toJson().dump().find("s3cret-pw"), std::string::npos);
}

TEST_F(DavPasswordStoreTest, SettingsWithoutWebDavTouchNoKeyring)
{
    const Config loaded = runTask(m_store.load(Config {}));
    EXPECT_EQ(loaded, Config {});
    EXPECT_EQ(m_keyring.readCount(), 0);
}

TEST_F(DavPasswordStoreTest, SaveFilesReplacesAndRemovesThePassword)
{
    const QString key = DavPasswordStore::secretKey(uri, user);
    DAVProps props { uri, user, u"first"_s, u"backup.zip"_s };
    ASSERT_TRUE(runTask(m_store.save(props)).has_value());
    EXPECT_EQ(m_keyring.secrets().value(key), u"first"_s);

    // Moving to another account drops the stale entry.
    DAVProps moved = props;
    moved.user = u"bob"_s;
    moved.password = u"second"_s;
    // The second argument is the account saved before. Its key differs from the new one, so anna's
    // entry goes and bob's is written.
    ASSERT_TRUE(runTask(m_store.save(moved, props)).has_value());
    EXPECT_FALSE(m_keyring.secrets().contains(key));
    EXPECT_EQ(m_keyring.secrets().value(DavPasswordStore::secretKey(uri, u"bob"_s)), u"second"_s);

    moved.password.clear();
    // An empty password removes the entry of its own account; no previous settings are needed for
    // that.
    ASSERT_TRUE(runTask(m_store.save(moved)).has_value());
    EXPECT_TRUE(m_keyring.secrets().isEmpty());

    m_keyring.setFailWrites(true);
    // Unlike a failed read during a load, a failed write comes back as an error.
    EXPECT_FALSE(runTask(m_store.save(props)).has_value());
}

TEST_F(DavPasswordStoreTest, KeysOfDifferentPairsDiffer)
{
    // Joined simply as user@address, both pairs would read "a@b@c" and share one entry. The key
    // has to keep the boundary between the parts.
    EXPECT_NE(DavPasswordStore::secretKey(u"b@c"_s, u"a"_s), DavPasswordStore::secretKey(u"c"_s, u"a@b"_s));
    EXPECT_EQ(DavPasswordStore::secretKey(uri, user), DavPasswordStore::secretKey(uri, user));
}

TEST(CredentialStoreImplTest, WithoutAKeyringEveryCallFailsCleanly)
{
    // Keep the developer's real keyring out of the test: no session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/melvora-test-bus");
    CredentialStoreImpl keyring(u"com.melvora.app.test"_s);
    const auto read = runTask(keyring.readSecret(u"entry"_s));
    ASSERT_FALSE(read.has_value());
    EXPECT_FALSE(read.error().isEmpty());
    // Both directions report the missing keyring through their result, so callers have no
    // exception to handle.
    EXPECT_FALSE(runTask(keyring.writeSecret(u"entry"_s, u"pw"_s)).has_value());

    // The WebDAV settings still load, with an empty password.
    DavPasswordStore store(keyring);
    EXPECT_TRUE(
        runTask(store.load(DAVProps { u"https://d"_s, u"u"_s, QString(), u"backup.zip"_s })).password.isEmpty());
}
