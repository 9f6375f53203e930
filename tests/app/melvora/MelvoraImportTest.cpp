#include <gtest/gtest.h>

#include <functional>

#include "InMemoryCredentialStore.h"
#include "MelvoraImportFakes.h"
#include "MelvoraSessionRig.h"
#include "MelvoraTestSupport.h"
#include "RunTask.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "melvora/MelvoraTokenStore.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    const QByteArray planUser = R"({"data":{"subscribe_url":"https://a.melvora.com/s/abc","email":"me@x.org",
        "plan_id":3,"transfer_enable":1073741824,"u":0,"d":0}})";
    const QByteArray noPlanUser = R"({"data":{"subscribe_url":"https://a.melvora.com/s/abc","email":"me@x.org"}})";
    const QByteArray noUrlUser = R"({"data":{"email":"me@x.org","plan_id":3}})";

    class MelvoraImportTest : public testing::Test, protected MelvoraSessionRig<ImportPanelTransport>
    {
    protected:
        MelvoraImportTest()
        {
            answer(u"/user/getSubscribe"_s, 200, planUser);
            transport.answers.insert(u"/s/abc"_s, jsonAnswer(200, "proxies: []\n"));
            importer.installSessionFallback();
        }

        void answer(const QString &path, int status, const QByteArray &json)
        {
            transport.answers.insert(path, jsonAnswer(status, json));
        }

        void signIn(const QString &token = u"tok"_s) { ASSERT_TRUE(runTask(auth.loginWithToken(token))); }

        /// Signs out the way every screen does.
        QCoro::Task<bool> signOutAsScreensDo()
        {
            static const char owner = 0;
            const auto lease = auth.beginSessionTransition(&owner);
            auto clearing = importer.clearProfiles();
            const bool cleared = co_await std::move(clearing);
            auth.logout();
            auth.endSessionTransition(lease, cleared);
            co_return cleared;
        }

        std::optional<QString> owner() const { return rig.preferences.getString(u"melvora_profile_owner"_s); }

        std::optional<QString> rememberedLines() const
        {
            return rig.preferences.getString(u"melvora_profile_selections"_s);
        }

        /// The user picks lines in the service profile, as the proxies page stores them.
        void chooseLines(const TextMap &lines)
        {
            for (QList<Profile> *profiles : { &store.list, &store.rows }) {
                for (Profile &profile : *profiles) {
                    if (isMelvoraProfile(profile)) {
                        profile.selectedMap = Shared<TextMap>(lines);
                        profile.unfoldSet = Shared<TextSet>(TextSet { lines.begin()->first });
                    }
                }
            }
        }

        FakeProfileStore store;
        MelvoraSubscriptionImport importer { auth, rig.api, coordinator, store, rig.preferences, Clock::system() };
    };

    TEST_F(MelvoraImportTest, successRetiresEarlierServiceProfilesAndRecordsTheOwnerHash)
    {
        const Profile oldOne = store.addStored(u"https://a.melvora.com/s/old1"_s);
        const Profile local = store.addStored(u"https://example.org/sub"_s);
        const Profile oldTwo = store.addStored(u"https://b.melvora.com/s/old2"_s);
        signIn();

        EXPECT_TRUE(runTask(importer.importSubscription()));

        ASSERT_EQ(store.list.size(), 2);
        EXPECT_EQ(store.list.first().id, local.id);
        const Profile imported = store.list.last();
        EXPECT_EQ(store.current, imported.id);
        EXPECT_EQ(imported.url, u"https://a.melvora.com/s/abc"_s);
        EXPECT_EQ(imported.label, u"Melvora Residential IP"_s);
        EXPECT_EQ(imported.autoUpdateDuration, std::chrono::microseconds(std::chrono::hours(1)));
        EXPECT_EQ(store.deleted, (QList<ProfileId> { oldOne.id, oldTwo.id }));
        EXPECT_TRUE(coordinator.isRetiredProfile(oldOne.id.value()));
        EXPECT_TRUE(coordinator.isRetiredProfile(oldTwo.id.value()));
        EXPECT_FALSE(coordinator.isRetiredProfile(imported.id.value()));
        // The record names the account by the token's fingerprint, never the token.
        EXPECT_EQ(owner(), melvoraTokenFingerprint(u"tok"_s));
        EXPECT_TRUE(runTask(importer.profileOwnedByCurrentToken()));
        EXPECT_TRUE(importer.hasCurrentDomainProfile());
        EXPECT_FALSE(importer.importing());
        EXPECT_FALSE(importer.importFailed());
    }

    TEST_F(MelvoraImportTest, theSameAccountImportingAgainRefreshesItsProfileInPlace)
    {
        signIn();
        ASSERT_TRUE(runTask(importer.importSubscription()));
        ASSERT_EQ(store.list.size(), 1);
        const TextMap lines { { u"Proxy"_s, u"Tokyo 01"_s } };
        chooseLines(lines);
        const Profile before = store.list.first();

        // After a purchase the shop imports again in the same session.
        transport.answers.insert(u"/s/abc"_s, jsonAnswer(200, "proxies: []\n# the new plan\n"));
        EXPECT_TRUE(runTask(importer.importSubscription()));
        ASSERT_EQ(store.list.size(), 1);
        const Profile after = store.list.first();
        EXPECT_EQ(after.id, before.id);
        EXPECT_EQ(after.label, u"Melvora Residential IP"_s) << "renamed as a second profile";
        EXPECT_EQ(after.selectedMap.get(), lines);
        EXPECT_EQ(after.unfoldSet, before.unfoldSet);
        EXPECT_EQ(store.current, before.id);
        EXPECT_TRUE(store.deleted.isEmpty());
        EXPECT_FALSE(coordinator.isRetiredProfile(before.id.value()));
        // The profile in use had new content: the core takes it.
        EXPECT_EQ(store.applied, (QList<std::optional<ProfileId>> { before.id }));
        EXPECT_EQ(owner(), melvoraTokenFingerprint(u"tok"_s));
    }

    TEST_F(MelvoraImportTest, afterASignOutTheSameSubscriptionGetsItsChosenLinesBackAndAnotherDoesNot)
    {
        signIn();
        ASSERT_TRUE(runTask(importer.importSubscription()));
        const TextMap lines { { u"Proxy"_s, u"Tokyo 01"_s }, { u"AI"_s, u"Singapore 02"_s } };
        chooseLines(lines);

        ASSERT_TRUE(runTask(signOutAsScreensDo()));
        EXPECT_TRUE(store.rows.isEmpty());
        ASSERT_TRUE(rememberedLines().has_value());
        EXPECT_FALSE(rememberedLines()->contains(u"/s/abc"_s)) << "the subscription is kept in the clear";

        signIn(u"tok2"_s);
        EXPECT_TRUE(runTask(importer.importSubscription()));
        ASSERT_TRUE(TestWait::until([&] { return store.list.size() == 1 && !importer.importing(); }));
        EXPECT_EQ(store.list.first().selectedMap.get(), lines);
        EXPECT_EQ(store.list.first().unfoldSet.get(), TextSet { u"Proxy"_s });
        EXPECT_FALSE(rememberedLines().has_value()) << "the lines are the profile's again";

        // Another subscription (another account) starts with no lines chosen.
        chooseLines(lines);
        ASSERT_TRUE(runTask(signOutAsScreensDo()));
        ASSERT_TRUE(rememberedLines().has_value());
        answer(u"/user/getSubscribe"_s, 200,
            R"({"data":{"subscribe_url":"https://a.melvora.com/s/other","email":"you@x.org","plan_id":3}})");
        transport.answers.insert(u"/s/other"_s, jsonAnswer(200, "proxies: []\n"));
        signIn(u"tok3"_s);
        EXPECT_TRUE(runTask(importer.importSubscription()));
        ASSERT_TRUE(TestWait::until([&] { return store.list.size() == 1 && !importer.importing(); }));
        EXPECT_TRUE(store.list.first().selectedMap->isEmpty());
        EXPECT_FALSE(rememberedLines().has_value());
    }

    TEST_F(MelvoraImportTest, twoCallersInOneSessionShareOneDownload)
    {
        signIn();
        transport.gates.insert(u"/s/abc"_s, Completer<> {});
        TaskProbe<bool> first(importer.importSubscription());
        TaskProbe<bool> second(importer.importSubscription());
        ASSERT_TRUE(TestWait::until([&] { return transport.asked.contains(u"/s/abc"_s); }));
        EXPECT_TRUE(importer.importing());
        transport.gates.value(u"/s/abc"_s).complete();
        ASSERT_TRUE(first.wait());
        ASSERT_TRUE(second.wait());
        EXPECT_TRUE(first.result());
        EXPECT_TRUE(second.result());
        EXPECT_EQ(transport.asked.count(u"/s/abc"_s), 1);
        EXPECT_EQ(store.list.size(), 1);
    }

    TEST_F(MelvoraImportTest, signOutDuringTheDownloadLeavesNothingAndRaisesNoFailure)
    {
        signIn();
        transport.gates.insert(u"/s/abc"_s, Completer<> {});
        TaskProbe<bool> importing(importer.importSubscription());
        ASSERT_TRUE(TestWait::until([&] { return transport.asked.contains(u"/s/abc"_s); }));
        TaskProbe<bool> signingOut(signOutAsScreensDo());
        ASSERT_TRUE(signingOut.wait());
        EXPECT_TRUE(signingOut.result());
        EXPECT_FALSE(importer.importing());
        transport.gates.value(u"/s/abc"_s).complete();
        ASSERT_TRUE(importing.wait());
        EXPECT_FALSE(importing.result());
        EXPECT_TRUE(store.list.isEmpty());
        EXPECT_TRUE(store.rows.isEmpty());
        EXPECT_TRUE(store.temporaryFiles.isEmpty());
        EXPECT_FALSE(importer.importFailed());
        EXPECT_FALSE(owner().has_value());
        EXPECT_TRUE(coordinator.admissionOpen());
    }

    TEST_F(MelvoraImportTest, signOutBetweenCommitAndDatabaseWriteRemovesTheFiles)
    {
        signIn();
        store.afterCommit = [this] { auth.logout(); };
        EXPECT_FALSE(runTask(importer.importSubscription()));
        EXPECT_TRUE(store.list.isEmpty());
        EXPECT_TRUE(store.rows.isEmpty());
        EXPECT_TRUE(store.files.isEmpty());
        EXPECT_TRUE(coordinator.pendingCleanupIds().isEmpty());
        EXPECT_FALSE(owner().has_value());
    }

    TEST_F(MelvoraImportTest, filesThatCouldNotBeRemovedGoWithTheNextCleanup)
    {
        signIn();
        const ProfileId next(store.lastId + 1);
        store.failingDiscards.insert(next);
        // A screen's sign-out begins between the file commit and the database write.
        static const char screen = 0;
        std::shared_ptr<TransitionLease> lease;
        store.afterCommit = [&] { lease = auth.beginSessionTransition(&screen); };
        EXPECT_FALSE(runTask(importer.importSubscription()));
        EXPECT_TRUE(store.rows.isEmpty());
        EXPECT_TRUE(store.files.contains(next));
        EXPECT_EQ(coordinator.pendingCleanupIds(), QSet<qint64> { next.value() });

        EXPECT_TRUE(runTask(importer.clearProfiles()));
        auth.logout();
        auth.endSessionTransition(lease, true);
        EXPECT_TRUE(store.deleted.contains(next));
        EXPECT_FALSE(store.files.contains(next));
        EXPECT_TRUE(coordinator.pendingCleanupIds().isEmpty());
        EXPECT_TRUE(coordinator.admissionOpen());
    }

    TEST_F(MelvoraImportTest, failedCleanupHidesServiceProfilesKeepsIdsPendingAndAdmissionClosed)
    {
        signIn();
        ASSERT_TRUE(runTask(importer.importSubscription()));
        const ProfileId imported = store.list.first().id;
        const Profile local = store.addStored(u"https://example.org/sub"_s);
        store.failingDeletes.insert(imported);

        EXPECT_FALSE(runTask(importer.clearProfiles()));
        EXPECT_EQ(store.list.size(), 1);
        EXPECT_EQ(store.list.first().id, local.id);
        EXPECT_EQ(store.current, std::nullopt);
        EXPECT_TRUE(coordinator.pendingCleanupIds().contains(imported.value()));
        EXPECT_TRUE(owner().has_value());
        EXPECT_FALSE(coordinator.admissionOpen());
        EXPECT_FALSE(runTask(importer.importSubscription()));
    }

    TEST_F(MelvoraImportTest, userWithoutPlanIsRefreshedOnceAndNeverAsksForTheUrl)
    {
        answer(u"/user/getSubscribe"_s, 200, noPlanUser);
        signIn();
        transport.asked.clear();
        EXPECT_FALSE(runTask(importer.importSubscription()));
        EXPECT_EQ(transport.asked, QStringList { u"/user/getSubscribe"_s });
        EXPECT_FALSE(importer.importFailed());
        EXPECT_TRUE(store.list.isEmpty());
    }

    TEST_F(MelvoraImportTest, missingUrlOrDownloadRaisesFailedButRejectedContentDoesNot)
    {
        struct Case
        {
            const char *name;
            QByteArray user;
            std::optional<QByteArray> subscription;
            bool failed;
        };
        const QList<Case> cases {
            { "no subscription URL", noUrlUser, QByteArray("proxies: []\n"), true },
            { "download failed", planUser, std::nullopt, true },
            { "core rejects", planUser, QByteArray("reject"), false },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            answer(u"/user/getSubscribe"_s, 200, c.user);
            if (c.subscription)
                transport.answers.insert(u"/s/abc"_s, jsonAnswer(200, *c.subscription));
            else
                transport.answers.remove(u"/s/abc"_s);
            signIn(QString::fromLatin1(c.name));
            EXPECT_FALSE(runTask(importer.importSubscription()));
            EXPECT_EQ(importer.importFailed(), c.failed);
            EXPECT_FALSE(importer.importing());
            EXPECT_TRUE(store.list.isEmpty());
            EXPECT_TRUE(store.temporaryFiles.isEmpty());
        }
    }

    TEST_F(MelvoraImportTest, ownerRecordOfAnotherTokenOrSignedOutIsNotOwned)
    {
        EXPECT_FALSE(runTask(importer.profileOwnedByCurrentToken()));
        signIn(u"first"_s);
        ASSERT_TRUE(runTask(importer.importSubscription()));
        EXPECT_TRUE(runTask(importer.profileOwnedByCurrentToken()));
        // An account switch clears through the hooks and imports again.
        signIn(u"second"_s);
        EXPECT_FALSE(runTask(importer.profileOwnedByCurrentToken()));
        auth.logout();
        EXPECT_FALSE(runTask(importer.profileOwnedByCurrentToken()));
    }

    TEST_F(MelvoraImportTest, signOutWithoutLeaseClearsThroughTheFallbackHooks)
    {
        signIn();
        ASSERT_TRUE(runTask(importer.importSubscription()));
        auth.logout();
        // The profile vanishes from the list at once; the rest follows.
        EXPECT_TRUE(store.list.isEmpty());
        ASSERT_TRUE(TestWait::until([&] { return store.rows.isEmpty() && coordinator.admissionOpen(); }));
        EXPECT_FALSE(owner().has_value());
    }

    TEST(MelvoraClassicSubscription, recognisesOnlyNewValidServiceTokens)
    {
        struct Case
        {
            const char *oldUrl;
            const char *newUrl;
            bool expected;
        };
        const QString longToken(257, u'a');
        const QList<Case> cases {
            { "https://a.melvora.com/s/old", "https://a.melvora.com/s/new", true },
            { "", "https://a.melvora.com/api/v1/client/subscribe?token=new", true },
            { "https://a.melvora.com/s/same", "https://a.melvora.com/s/same", false },
            { "https://a.melvora.com/s/old", "http://a.melvora.com/s/new", false },
            { "https://a.melvora.com/s/old", "https://a.melvora.com:8443/s/new", false },
            { "https://a.melvora.com/s/old", "https://a.melvora.com:443/s/new", true },
            { "https://a.melvora.com/s/old", "https://u:p@a.melvora.com/s/new", false },
            { "https://a.melvora.com/s/old", "https://a.melvora.com/s/new#x", false },
            { "", "https://a.melvora.com/api/v1/client/subscribe?token=a&token=b", false },
            { "https://a.melvora.com/s/old", "https://example.org/s/new", false },
            { "https://a.melvora.com/s/old", "https://a.melvora.com/s/bad$token", false },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.newUrl);
            EXPECT_EQ(
                isNewClassicSubscription(QString::fromLatin1(c.oldUrl), QString::fromLatin1(c.newUrl)), c.expected);
        }
        EXPECT_FALSE(
            isNewClassicSubscription(u"https://a.melvora.com/s/old"_s, u"https://a.melvora.com/s/"_s + longToken));
    }
}
