/*
 * Tests of how the WebDAV password is kept in a keyring and out of the settings document. Loading
 * takes decoded settings and returns them with the password filled in, trying to move it to the
 * keyring if the document still holds one. Saving writes or removes the keyring entry, whose key
 * is built from server address and user together. Most tests use an in-memory keyring that can be
 * told to fail; the last one runs the real store without a session bus.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoroTask>

#include <string>

#include "InMemoryCredentialStore.h"
#include "TestPrinters.h"
#include "common/credentials/CredentialStoreImpl.h"
#include "models/Config.h"
#include "models/DavPasswordStore.h"

using namespace Qt::StringLiterals;

namespace
{
    // Address and user must match the values in olderDocument(), because the tests look up the
    // keyring entry by the key built from them.
    const QString uri = u"https://dav.example/backup"_s;
    const QString user = u"anna"_s;

    // A settings document as an older version wrote it, password included.
    Json olderDocument()
    {
        return Json::parse(R"({"overrideDns": true,
            "davProps": {"uri": "https://dav.example/backup", "user": "anna", "password": "s3cret-pw"}})");
    }

    template <class T> T await(QCoro::Task<T> task)
    {
        // Blocks until the task is done, running an event loop meanwhile, so the tests can stay
        // plain functions. The task is moved because it cannot be copied.
        return QCoro::waitFor(std::move(task));
    }
}

class DavPasswordStoreTest : public testing::Test
{
protected:
    // Declared before m_store, which is built from it: the keyring must exist first and be
    // destroyed last.
    InMemoryCredentialStore m_keyring;
    DavPasswordStore m_store { m_keyring };
};

TEST_F(DavPasswordStoreTest, PasswordOfAnOlderDocumentMovesToTheKeyring)
{
    const Config decoded = Config::fromJson(olderDocument()).value();
    const Config loaded = await(m_store.load(decoded));

    ASSERT_TRUE(loaded.davProps.has_value());
    EXPECT_EQ(loaded.davProps->password, u"s3cret-pw"_s);
    EXPECT_TRUE(loaded.overrideDns);
    EXPECT_EQ(m_keyring.secrets().value(DavPasswordStore::secretKey(uri, user)), u"s3cret-pw"_s);

    // The next save writes no password, and the record reads back complete.
    const std::string saved = loaded.toJson().dump();
    EXPECT_EQ(saved.find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(saved.find("password"), std::string::npos);
    // The saved text holds no password, so the records only come out equal because the first load
    // put it in the keyring.
    const Config reread = await(m_store.load(Config::fromJson(Json::parse(saved)).value()));
    EXPECT_EQ(reread, loaded);
}

TEST_F(DavPasswordStoreTest, PasswordIsFilledInFromTheKeyring)
{
    m_keyring.setSecret(DavPasswordStore::secretKey(uri, user), u"from-keyring"_s);
    DAVProps props { uri, user, QString(), u"backup.zip"_s };
    EXPECT_EQ(await(m_store.load(props)).password, u"from-keyring"_s);

    // Another account on the same server has no password.
    props.user = u"bob"_s;
    EXPECT_TRUE(await(m_store.load(props)).password.isEmpty());
}

TEST_F(DavPasswordStoreTest, UnreadableKeyringGivesAnEmptyPassword)
{
    // The entry does exist, so the empty password below comes from the failed read and not from a
    // missing secret.
    m_keyring.setSecret(DavPasswordStore::secretKey(uri, user), u"pw"_s);
    m_keyring.setFailReads(true);
    const DAVProps loaded = await(m_store.load(DAVProps { uri, user, QString(), u"backup.zip"_s }));
    EXPECT_TRUE(loaded.password.isEmpty());
    EXPECT_EQ(loaded.uri, uri);
}

TEST_F(DavPasswordStoreTest, FailedMoveKeepsThePasswordForTheSession)
{
    m_keyring.setFailWrites(true);
    // A failed write does not make loading fail: the password from the document stays in the
    // returned record.
    const Config loaded = await(m_store.load(Config::fromJson(olderDocument()).value()));
    EXPECT_EQ(loaded.davProps->password, u"s3cret-pw"_s);
    EXPECT_TRUE(m_keyring.secrets().isEmpty());
    // Still never written into the document.
    EXPECT_EQ(loaded.toJson().dump().find("s3cret-pw"), std::string::npos);
}

TEST_F(DavPasswordStoreTest, SettingsWithoutWebDavTouchNoKeyring)
{
    const Config loaded = await(m_store.load(Config {}));
    EXPECT_EQ(loaded, Config {});
    EXPECT_EQ(m_keyring.readCount(), 0);
}

TEST_F(DavPasswordStoreTest, SaveFilesReplacesAndRemovesThePassword)
{
    const QString key = DavPasswordStore::secretKey(uri, user);
    DAVProps props { uri, user, u"first"_s, u"backup.zip"_s };
    ASSERT_TRUE(await(m_store.save(props)).has_value());
    EXPECT_EQ(m_keyring.secrets().value(key), u"first"_s);

    // Moving to another account drops the stale entry.
    DAVProps moved = props;
    moved.user = u"bob"_s;
    moved.password = u"second"_s;
    // The second argument is the account saved before. Its key differs from the new one, so its
    // entry is removed while the new one is written.
    ASSERT_TRUE(await(m_store.save(moved, props)).has_value());
    EXPECT_FALSE(m_keyring.secrets().contains(key));
    EXPECT_EQ(m_keyring.secrets().value(DavPasswordStore::secretKey(uri, u"bob"_s)), u"second"_s);

    // Saving an empty password removes the entry instead of storing an empty secret.
    moved.password.clear();
    ASSERT_TRUE(await(m_store.save(moved)).has_value());
    EXPECT_TRUE(m_keyring.secrets().isEmpty());

    // Unlike loading, saving passes a keyring failure on to the caller.
    m_keyring.setFailWrites(true);
    EXPECT_FALSE(await(m_store.save(props)).has_value());
}

TEST_F(DavPasswordStoreTest, KeysOfDifferentPairsDiffer)
{
    // Simply joining the parts as user@uri would give a@b@c for both pairs, and two accounts would
    // share one entry.
    EXPECT_NE(DavPasswordStore::secretKey(u"b@c"_s, u"a"_s), DavPasswordStore::secretKey(u"c"_s, u"a@b"_s));
    EXPECT_EQ(DavPasswordStore::secretKey(uri, user), DavPasswordStore::secretKey(uri, user));
}

TEST(CredentialStoreImplTest, WithoutAKeyringEveryCallFailsCleanly)
{
    // Keep the developer's real keyring out of the test: no session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/melvora-test-bus");
    // The variable has to be changed before this object is used. The change lasts for the rest of
    // the process, so tests that run later in the same program see it too.
    CredentialStoreImpl keyring(u"com.melvora.app.test"_s);
    const auto read = await(keyring.readSecret(u"entry"_s));
    ASSERT_FALSE(read.has_value());
    EXPECT_FALSE(read.error().isEmpty());
    EXPECT_FALSE(await(keyring.writeSecret(u"entry"_s, u"pw"_s)).has_value());

    // The WebDAV settings still load, with an empty password.
    DavPasswordStore store(keyring);
    EXPECT_TRUE(await(store.load(DAVProps { u"https://d"_s, u"u"_s, QString(), u"backup.zip"_s })).password.isEmpty());
}
