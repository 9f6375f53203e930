/*
 * Checks the session notifier, the client config source and the token store against scripted HTTP
 * answers and fake keyrings. A fixture test sets its answers first, then restores a session, then
 * signs in, refreshes or signs out, and compares state, epoch, transition hooks and requests sent.
 * The epoch is the thread through these tests: it tells whether work begun under one session may
 * still touch the next. The token store tests build their own rig, with keyrings that fail, hang
 * or wait at a gate, to see where a token ends up.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <vector>

#include "FakeClock.h"
#include "InMemoryCredentialStore.h"
#include "MelvoraImportFakes.h"
#include "MelvoraSessionRig.h"
#include "MelvoraTestSupport.h"
#include "RunTask.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraTokenStore.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    using SessionTransport = ImportPanelTransport;

    /// A keyring that never answers, as a locked one waiting for the user.
    class HangingKeyring final : public ICredentialStore
    {
    public:
        QCoro::Task<tl::expected<std::optional<QString>, QString>> readSecret(QString) override
        {
            // Nothing in this class completes m_never, so a read stays suspended here and the line
            // below serves only the return type.
            co_await m_never;
            co_return std::nullopt;
        }
        QCoro::Task<tl::expected<void, QString>> writeSecret(QString, QString) override
        {
            ++writes;
            co_return tl::expected<void, QString> {};
        }
        QCoro::Task<tl::expected<void, QString>> removeSecret(QString) override
        {
            ++removals;
            co_return tl::expected<void, QString> {};
        }
        int writes = 0;
        int removals = 0;

    private:
        Completer<> m_never;
    };

    // The email and the subscribe URL in this body are the values the tests later look for in the
    // state.
    const QByteArray userBundle
        = R"({"data":{"subscribe_url":"https://sub.melvora.com/s/1","email":"me@x.org","transfer_enable":10}})";

    // The rig base supplies auth, coordinator, keyring, transport and preferences. The fixture
    // adds a log of the transition hooks, so a test can check which of them ran and in what order.
    class MelvoraAuthTest : public testing::Test, protected MelvoraSessionRig<SessionTransport>
    {
    protected:
        MelvoraAuthTest()
        {
            coordinator.onTransitionStart = [this] { hooks.append(u"start"_s); };
            // cleanupResult is read when the hook runs, so a test can let one transition fail and
            // the next succeed. The hook is a coroutine that captures this, so the stored lambda
            // must outlive each run of it.
            coordinator.onTransitionCleanup = [this]() -> QCoro::Task<bool> {
                hooks.append(u"cleanup"_s);
                co_return cleanupResult;
            };
            coordinator.onTransitionEnd = [this] { hooks.append(u"end"_s); };
        }

        // nullopt leaves the keyring as it is, while an empty string is stored as a secret that is
        // present but empty. The assertion returns only from this helper: after a timeout the test
        // is marked as failed, but its body still goes on.
        void restoreWith(std::optional<QString> stored)
        {
            if (stored)
                keyring.setSecret(u"melvora_auth_token"_s, *stored);
            auth.start();
            ASSERT_TRUE(TestWait::until([&] { return auth.restored().isCompleted(); }));
        }

        // Set the answer before the call that needs it. Setting the same path again replaces the
        // earlier answer, and a path without one acts as a network failure.
        void answer(const QString &path, int status, const QByteArray &json)
        {
            transport.answers.insert(path, jsonAnswer(status, json));
        }

        QStringList hooks;
        bool cleanupResult = true;
    };

    TEST_F(MelvoraAuthTest, freshProcessRestoresSignedOutWithEpochsOneAndTwo)
    {
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::restoring);
        EXPECT_EQ(auth.state().sessionEpoch, 1);
        // The epoch moves from 1 to 2 when the restore ends, even though no token was found.
        restoreWith(std::nullopt);
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::loggedOut);
        EXPECT_EQ(auth.state().sessionEpoch, 2);
        EXPECT_EQ(toString(auth.state().status), u"MelvoraAuthStatus.loggedOut"_s);
    }

    TEST_F(MelvoraAuthTest, emptyStoredTokenRestoresSignedOut)
    {
        // The keyring does hold an entry here, but an empty token must count as none instead of
        // opening a session.
        restoreWith(QString());
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::loggedOut);
    }

    TEST_F(MelvoraAuthTest, storedTokenRestoresSignedInAndRefreshesTheUser)
    {
        // The restore sends the user request itself once it has a token, so the answer has to be
        // in place before it starts.
        answer(u"/user/getSubscribe"_s, 200, userBundle);
        restoreWith(u"tok"_s);
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::loggedIn);
        EXPECT_EQ(auth.state().token, u"tok"_s);
        // The restore is reported as complete without waiting for the user, who therefore needs a
        // wait of their own.
        ASSERT_TRUE(TestWait::until([&] { return auth.state().user.has_value(); }));
        EXPECT_EQ(auth.state().subscribeUrl, u"https://sub.melvora.com/s/1"_s);
        // Loading the user does not open a new session: the epoch was 1 while restoring, became 2
        // with the restored token and stays there.
        EXPECT_EQ(auth.state().sessionEpoch, 2);
        // The transport logs each request as the path, a space and the token, so this also proves
        // that the restored token was sent, and only once.
        EXPECT_EQ(transport.sent, QStringList { u"/user/getSubscribe tok"_s });
    }

    TEST_F(MelvoraAuthTest, legacyPreferenceTokenMovesIntoTheKeyring)
    {
        // The token lies in the preferences under the same key the keyring uses. The restore must
        // sign in with it, copy it to the keyring and drop the old entry, so that it does not stay
        // in the preferences file.
        runTask(rig.preferences.setString(u"melvora_auth_token"_s, u"old"_s));
        restoreWith(std::nullopt);
        EXPECT_EQ(auth.state().token, u"old"_s);
        EXPECT_EQ(keyring.secrets().value(u"melvora_auth_token"_s), u"old"_s);
        EXPECT_FALSE(rig.preferences.containsKey(u"melvora_auth_token"_s));
    }

    TEST_F(MelvoraAuthTest, refreshAnswered401SignsOutWithTheFallbackCleanup)
    {
        answer(u"/user/getSubscribe"_s, 401, R"({"message":"expired"})");
        restoreWith(u"tok"_s);
        ASSERT_TRUE(TestWait::until([&] { return auth.state().status == MelvoraAuthStatus::loggedOut; }));
        // Epoch 1 was the restore, 2 the restored session, and the forced sign-out makes it 3.
        EXPECT_EQ(auth.state().sessionEpoch, 3);
        EXPECT_FALSE(auth.state().token);
        // The state changes to signed out without waiting for the cleanup hooks, so they get a
        // separate wait. The same goes for the removal from the keyring below.
        ASSERT_TRUE(TestWait::until([&] { return hooks.size() == 3; }));
        EXPECT_EQ(hooks, (QStringList { u"start"_s, u"cleanup"_s, u"end"_s }));
        EXPECT_TRUE(coordinator.admissionOpen());
        ASSERT_TRUE(TestWait::until([&] { return keyring.secrets().isEmpty(); }));
    }

    TEST_F(MelvoraAuthTest, refreshWithoutUserKeepsTheSession)
    {
        answer(u"/user/getSubscribe"_s, 200, userBundle);
        restoreWith(u"tok"_s);
        ASSERT_TRUE(TestWait::until([&] { return auth.state().user.has_value(); }));
        // The whole state is compared, epoch included, so a refresh that brings no user may not
        // even clear the known user or set an error.
        const MelvoraAuthState before = auth.state();
        answer(u"/user/getSubscribe"_s, 404, R"({"data":null})");
        runTask(auth.refreshUser());
        transport.answers.remove(u"/user/getSubscribe"_s); // a network failure
        runTask(auth.refreshUser());
        EXPECT_EQ(auth.state(), before);
    }

    TEST_F(MelvoraAuthTest, staleRefreshIsIgnored)
    {
        answer(u"/user/getSubscribe"_s, 200, userBundle);
        // The gate holds the answer back until the test completes it, which leaves time to sign
        // out while the refresh is under way.
        transport.gates.insert(u"/user/getSubscribe"_s, Completer<>());
        restoreWith(u"tok"_s);
        TaskProbe<void> refresh(auth.refreshUser());
        auth.logout();
        const MelvoraAuthState signedOut = auth.state();
        // value() returns a copy of the completer, but copies share one state, so completing this
        // one releases the waiting request. The user it brings belongs to the ended session and
        // must not change the signed-out state.
        transport.gates.value(u"/user/getSubscribe"_s).complete();
        ASSERT_TRUE(TestWait::until([&] { return refresh.done(); }));
        EXPECT_EQ(auth.state(), signedOut);
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::loggedOut);
    }

    TEST_F(MelvoraAuthTest, signInStoresTheTokenInTheKeyringOnly)
    {
        restoreWith(std::nullopt);
        // The spy is made after the restore, so the first signal it holds comes from the sign-in,
        // and that one must show loggingIn.
        QSignalSpy published(&auth, &MelvoraAuthNotifier::stateChanged);
        answer(u"/passport/auth/login"_s, 200, R"({"data":{"auth_data":"new"}})");
        answer(u"/user/getSubscribe"_s, 200, userBundle);
        EXPECT_TRUE(runTask(auth.login(u"me@x.org"_s, u"pw"_s)));
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::loggedIn);
        // The restore left the epoch at 2 and the sign-in raises it to 3.
        EXPECT_EQ(auth.state().sessionEpoch, 3);
        EXPECT_EQ(auth.state().user->email, u"me@x.org"_s);
        ASSERT_GE(published.count(), 2);
        EXPECT_EQ(published.first().first().value<MelvoraAuthState>().status, MelvoraAuthStatus::loggingIn);
        // login() can return before the token has reached the keyring, hence the wait.
        ASSERT_TRUE(TestWait::until([&] { return keyring.secrets().contains(u"melvora_auth_token"_s); }));
        EXPECT_FALSE(rig.preferences.containsKey(u"melvora_auth_token"_s));

        // A refused sign-in takes its error text from the message in the body. It ends signed out,
        // but opens no new session, so the epoch stays at 3.
        answer(u"/passport/auth/login"_s, 422, R"({"message":"bad password"})");
        EXPECT_FALSE(runTask(auth.login(u"me@x.org"_s, u"pw"_s)));
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::loggedOut);
        EXPECT_EQ(auth.state().error, u"bad password"_s);
        EXPECT_EQ(auth.state().sessionEpoch, 3);
    }

    TEST_F(MelvoraAuthTest, tokenSignInOfTheSameAccountSkipsTheCleanup)
    {
        answer(u"/user/getSubscribe"_s, 200, userBundle);
        restoreWith(u"tok"_s);
        const qint64 before = auth.state().sessionEpoch;
        // The token is the one already in use, so there is no other account to clear away and no
        // hook runs. The epoch still grows, which makes work begun before this sign-in stale.
        EXPECT_TRUE(runTask(auth.loginWithToken(u"tok"_s)));
        EXPECT_TRUE(hooks.isEmpty());
        EXPECT_GT(auth.state().sessionEpoch, before);
        EXPECT_FALSE(runTask(auth.loginWithToken(QString())));
    }

    TEST_F(MelvoraAuthTest, accountSwitchWhoseCleanupFailsKeepsTheOldSession)
    {
        answer(u"/user/getSubscribe"_s, 200, userBundle);
        restoreWith(u"old"_s);
        // A failed cleanup has to cancel the switch: otherwise the new account would start on top
        // of what the old one left behind.
        cleanupResult = false;
        EXPECT_FALSE(runTask(auth.loginWithToken(u"other"_s)));
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::loggedIn);
        EXPECT_EQ(auth.state().token, u"old"_s);
        EXPECT_EQ(auth.state().error,
            u"Could not finish clearing the previous account, so the switch was cancelled. Please try again."_s);
        // The end hook is missing because the transition did not finish, and admission stays
        // closed for the same reason.
        EXPECT_EQ(hooks, (QStringList { u"start"_s, u"cleanup"_s }));
        EXPECT_FALSE(coordinator.admissionOpen());

        // A later attempt whose cleanup succeeds completes the switch, clears the error and opens
        // admission again.
        cleanupResult = true;
        EXPECT_TRUE(runTask(auth.loginWithToken(u"other"_s)));
        EXPECT_EQ(auth.state().token, u"other"_s);
        EXPECT_FALSE(auth.state().error);
        EXPECT_TRUE(coordinator.admissionOpen());
    }

    TEST_F(MelvoraAuthTest, expiredTokenSignInSaysSo)
    {
        restoreWith(std::nullopt);
        // The body carries no message, so the text expected below is the notifier's own wording
        // for a 403.
        answer(u"/user/getSubscribe"_s, 403, R"({})");
        EXPECT_FALSE(runTask(auth.loginWithToken(u"t"_s)));
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::loggedOut);
        EXPECT_EQ(auth.state().error, u"Your session expired. Please sign in again."_s);
    }

    TEST_F(MelvoraAuthTest, signOutInsideALeaseOnlyStartsTheTransition)
    {
        answer(u"/user/getSubscribe"_s, 200, userBundle);
        restoreWith(u"tok"_s);
        // Only the address of this variable matters: it identifies the owner of the lease.
        const int owner = 0;
        const qint64 before = auth.state().sessionEpoch;
        const auto lease = auth.beginSessionTransition(&owner);
        // Taking the lease already raises the epoch by one, so whatever remembered the earlier
        // value is stale before the sign-out happens.
        EXPECT_EQ(auth.state().sessionEpoch, before + 1);
        EXPECT_FALSE(auth.state().isStillValidFor(before));
        auth.logout();
        // While the lease is open, logout() runs neither the cleanup nor the end hook. Ending the
        // lease with success is what opens admission again.
        EXPECT_EQ(hooks, QStringList { u"start"_s });
        auth.endSessionTransition(lease, true);
        EXPECT_TRUE(coordinator.admissionOpen());
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::loggedOut);
    }

    TEST_F(MelvoraAuthTest, peekAndSubscribeUrl)
    {
        answer(u"/passport/auth/token2Login"_s, 200, R"({"data":{"token":"web"}})");
        answer(u"/user/getSubscribe"_s, 200, userBundle);
        restoreWith(std::nullopt);
        // Peeking trades the code for a token and looks up its email without signing in, so the
        // state stays loggedOut and the caller can decide what to do with the token.
        EXPECT_EQ(
            runTask(auth.peekWebLogin(u"code"_s)), (MelvoraWebLoginPeek { u"me@x.org"_s, std::nullopt, u"web"_s }));
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::loggedOut);
        EXPECT_FALSE(runTask(auth.fetchSubscribeUrl()));
        EXPECT_TRUE(runTask(auth.loginWithToken(u"web"_s)));
        transport.sent.clear();
        // A signed-in session already knows its URL, so the plain call sends nothing. Passing true
        // forces a request, which is the single one counted below.
        EXPECT_EQ(runTask(auth.fetchSubscribeUrl()), u"https://sub.melvora.com/s/1"_s);
        EXPECT_TRUE(transport.sent.isEmpty());
        EXPECT_EQ(runTask(auth.fetchSubscribeUrl(true)), u"https://sub.melvora.com/s/1"_s);
        EXPECT_EQ(transport.sent.size(), 1);
    }

    TEST_F(MelvoraAuthTest, clientConfigIsAskedForOnce)
    {
        answer(u"/guest/comm/config"_s, 200, R"({"data":{"is_email_verify":true}})");
        MelvoraClientConfigSource source(rig.api);
        // Both calls start before either is awaited, so they must share one request. The third
        // call, made after the answer arrived, must be served from the kept result.
        TaskProbe<MelvoraClientConfig> first(source.config());
        TaskProbe<MelvoraClientConfig> second(source.config());
        ASSERT_TRUE(TestWait::until([&] { return first.done() && second.done(); }));
        EXPECT_TRUE(first.value()->isEmailVerify);
        EXPECT_EQ(*first.value(), *second.value());
        EXPECT_EQ(runTask(source.config()), *first.value());
        // The log entry ends in a space because the token part after it is empty: this request
        // goes out without a session.
        EXPECT_EQ(transport.sent, QStringList { u"/guest/comm/config "_s });
    }

    TEST(MelvoraAuthStateTest, stillValidFor)
    {
        MelvoraAuthState state;
        state.status = MelvoraAuthStatus::loggedIn;
        state.token = u"a"_s;
        state.sessionEpoch = 5;
        EXPECT_TRUE(state.isStillValidFor(5));
        // The token is an optional second check: epoch 5 alone is enough, but a token given with
        // it must match as well.
        EXPECT_TRUE(state.isStillValidFor(5, u"a"_s));
        EXPECT_FALSE(state.isStillValidFor(5, u"b"_s));
        EXPECT_FALSE(state.isStillValidFor(4));
        // Epoch and token still match in these passes, so the status alone has to make the check
        // fail.
        for (const auto status :
            { MelvoraAuthStatus::restoring, MelvoraAuthStatus::loggedOut, MelvoraAuthStatus::loggingIn }) {
            state.status = status;
            EXPECT_FALSE(state.isStillValidFor(5, u"a"_s));
        }
        // Pins the fingerprint to one exact lower-case hex text, so a change of algorithm or
        // format shows up here.
        EXPECT_EQ(
            melvoraTokenFingerprint(u"abc"_s), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    }

    TEST(MelvoraTokenStoreTest, withoutAKeyringTheTokenGoesToAPrivateFile)
    {
        SessionTransport transport;
        MelvoraApiRig rig(transport);
        InMemoryCredentialStore keyring;
        // A keyring that refuses the write forces the store to fall back to the file at path.
        keyring.setFailWrites(true);
        const QString path = rig.dir.filePath(u"melvora-token"_s);
        MelvoraTokenStore tokens(keyring, rig.preferences, path, rig.log);
        runTask(tokens.write(u"secret-token-42"_s));
        ASSERT_TRUE(QFile::exists(path));
        // A single bit set for group or others makes the masked value non-zero and fails the check
        // below.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        EXPECT_FALSE(QFile::permissions(path) & others);
        EXPECT_TRUE(QFile::permissions(path) & QFile::ReadOwner);
        // The log must tell that the file was used, yet must not contain the token itself.
        EXPECT_FALSE(rig.logLines.join(u'\n').contains(u"secret-token-42"_s));
        EXPECT_TRUE(rig.logLines.join(u'\n').contains(u"private file"_s));
        // With keyring reads failing too, the token can only come back from the file.
        keyring.setFailReads(true);
        EXPECT_EQ(runTask(tokens.read()), u"secret-token-42"_s);
        runTask(tokens.remove());
        EXPECT_FALSE(QFile::exists(path));
    }

    /// A keyring whose writes wait until released, then fail or succeed.
    class GatedKeyring final : public ICredentialStore
    {
    public:
        QCoro::Task<tl::expected<std::optional<QString>, QString>> readSecret(QString key) override
        {
            const auto it = secrets.constFind(key);
            co_return it == secrets.cend() ? std::nullopt : std::optional<QString>(*it);
        }
        QCoro::Task<tl::expected<void, QString>> writeSecret(QString key, QString secret) override
        {
            // The copy shares its state with gate, so completing gate wakes this write. failWrites
            // is read only after that, so the value at release decides.
            const Completer<> waiting = gate;
            co_await waiting;
            if (failWrites)
                co_return tl::unexpected(u"keyring locked"_s);
            secrets.insert(key, secret);
            co_return tl::expected<void, QString> {};
        }
        QCoro::Task<tl::expected<void, QString>> removeSecret(QString key) override
        {
            // Removal does not wait at the gate. If the store let it overtake a write still held
            // there, that write would put the token back after the sign-out.
            secrets.remove(key);
            co_return tl::expected<void, QString> {};
        }

        Completer<> gate;
        bool failWrites = false;
        QHash<QString, QString> secrets;
    };

    TEST(MelvoraTokenStoreTest, aRemovalAfterAWriteStillUnderWayLeavesNoTokenAnywhere)
    {
        struct Case
        {
            const char *name;
            bool keyringFails;
            /// The order asked for: true writes, false removes.
            QList<bool> steps;
            /// What the store holds at the end.
            std::optional<QString> stored;
        };
        // The third case ends with a write, so the token must survive, and because the keyring
        // fails it must be in the file.
        const Case cases[] = {
            { "keyring fails: the write falls back to the file", true, { true, false }, std::nullopt },
            { "keyring works", false, { true, false }, std::nullopt },
            { "signed in again after the sign-out", true, { true, false, true }, u"secret-token-42"_s },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SessionTransport transport;
            MelvoraApiRig rig(transport);
            GatedKeyring keyring;
            keyring.failWrites = c.keyringFails;
            const QString path = rig.dir.filePath(u"melvora-token"_s);
            MelvoraTokenStore tokens(keyring, rig.preferences, path, rig.log);
            // Started without waiting, as the session starts them.
            std::vector<QCoro::Task<>> running;
            for (const bool write : c.steps)
                running.push_back(write ? tokens.write(u"secret-token-42"_s) : tokens.remove());
            // Opened only after every step has been asked for, so the removal arrives while the
            // first write is still unfinished.
            keyring.gate.complete();
            for (QCoro::Task<> &task : running)
                runTask(std::move(task));
            EXPECT_EQ(runTask(tokens.read()), c.stored);
            // A surviving token lives in exactly one place: the file if the keyring fails, the
            // keyring if it works. With nothing stored, both checks expect false.
            EXPECT_EQ(QFile::exists(path), c.stored.has_value() && c.keyringFails);
            EXPECT_EQ(keyring.secrets.contains(QString::fromLatin1(MelvoraTokenStore::key)),
                c.stored.has_value() && !c.keyringFails);
        }
    }

    TEST(MelvoraTokenStoreTest, aLockedKeyringPastTheBudgetSignsOutButKeepsTheToken)
    {
        FakeClock clock;
        SessionTransport transport;
        MelvoraApiRig rig(transport, clock);
        HangingKeyring keyring;
        MelvoraTokenStore tokens(keyring, rig.preferences, rig.dir.filePath(u"melvora-token"_s), rig.log);
        MelvoraSubscriptionCoordinator coordinator;
        MelvoraAuthNotifier auth(rig.api, tokens, coordinator, clock);
        auth.start();
        // The budget is five seconds: at 4999 ms the restore still waits, and one more millisecond
        // ends it as signed out.
        clock.advance(4999ms);
        EXPECT_EQ(auth.state().status, MelvoraAuthStatus::restoring);
        clock.advance(1ms);
        ASSERT_TRUE(TestWait::until([&] { return auth.state().status == MelvoraAuthStatus::loggedOut; }));
        // Giving up on the keyring must not remove anything, since the token may still be in there
        // once it is unlocked.
        EXPECT_EQ(keyring.removals, 0);
        clock.advance(1s);
    }
}
