/*
 * Drives a MelvoraGate through splash, sign-in and home by changing the session under it, and
 * checks when the gate imports the subscription or calls the plan guide. GateRig joins a session
 * over canned transport answers, an importer over a fake profile store and a gate with label
 * pages. A test sets answers, stored profiles and preferences first, then builds the gate and
 * calls restore(), or the other way round where the order itself is tested. Results are read from
 * the gate's screen, the store, the list of requested paths and the guidance and build counters.
 * Time passes only when a test advances the fake clock.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

#include "FakeClock.h"
#include "InMemoryCredentialStore.h"
#include "MelvoraImportFakes.h"
#include "MelvoraSessionRig.h"
#include "RunTask.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraTokenStore.h"
#include "views/gate/MelvoraGate.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    const QByteArray gatePlanUser = R"({"data":{"subscribe_url":"https://a.melvora.com/s/abc","plan_id":3}})";
    const QByteArray gateNoPlanUser = R"({"data":{"subscribe_url":"https://a.melvora.com/s/abc"}})";

    /// A session, an import over fake profiles and a gate whose pages are labels.
    struct GateRig : MelvoraSessionRig<ImportPanelTransport>
    {
        // Answers are keyed by path. The user record points to /s/abc, so an import that downloads
        // ends at the third answer. The login hands out the token "tok", the same one that the
        // restore tests put into the keyring and whose fingerprint they store as profile owner.
        GateRig()
        {
            transport.answers.insert(u"/user/getSubscribe"_s, jsonAnswer(200, gatePlanUser));
            transport.answers.insert(u"/passport/auth/login"_s, jsonAnswer(200, R"({"data":{"auth_data":"tok"}})"));
            transport.answers.insert(u"/s/abc"_s, jsonAnswer(200, "proxies: []\n"));
        }

        // Work still running would outlive the objects it uses.
        ~GateRig()
        {
            // The gate goes first so that it can start no further import during the wait. Both
            // conditions are polled together, since the coordinator may still be busy after the
            // importer has stopped. A timeout is dropped here and does not fail the test.
            gate.reset();
            (void)TestWait::until([&] { return !importer.importing() && coordinator.admissionOpen(); });
        }

        void makeGate()
        {
            // The splash builder is left empty and the gate then shows its own page, which the
            // first test finds as melvoraSplashPage. The other two pages are labels whose object
            // names tell them apart.
            gate = std::make_unique<MelvoraGate>(
                MelvoraGate::Dependencies {
                    .auth = auth,
                    .import = importer,
                    .clock = clock,
                    .guideIfNoPlan =
                        [this] {
                            // Counting the calls lets a test tell guidance that came too early, or
                            // at all, from none. Returning true reports that the user was guided.
                            ++guidance;
                            return true;
                        },
                },
                MelvoraGate::Builders {
                    .splash = {},
                    .signIn = [](QWidget *parent) { return labelled(u"signIn"_s, parent); },
                    .home =
                        [this](QWidget *parent) {
                            ++homesBuilt;
                            return labelled(u"home"_s, parent);
                        },
                });
        }

        static QWidget *labelled(const QString &name, QWidget *parent)
        {
            auto *page = new QLabel(name, parent);
            page->setObjectName(name);
            return page;
        }

        void restore(std::optional<QString> token)
        {
            // The secret has to be in the keyring before auth.start() looks for it. Without a
            // token the keyring stays empty and the restore completes signed out.
            if (token)
                keyring.setSecret(u"melvora_auth_token"_s, *token);
            auth.start();
            // A failed assertion returns from this helper only; the calling test runs on and fails
            // at its own checks.
            ASSERT_TRUE(TestWait::until([&] { return auth.restored().isCompleted(); }));
        }

        int downloads() const { return transport.asked.count(u"/s/abc"_s); }

        /// Waits until the gate's subscription check for this session ended.
        bool settled()
        {
            // The two waits follow each other, and a timeout in the first gives false without
            // trying the second. Tests that expect no download need this, because a count of 0
            // means something only once the check is over.
            return TestWait::until([&] { return !importer.importing(); })
                && TestWait::until([&] { return coordinator.admissionOpen(); });
        }

        // The importer's initializer uses the store and the clock, so both stand before it. The
        // gate is declared after the importer and would be destroyed before it even without the
        // reset in the destructor.
        FakeProfileStore store;
        FakeClock clock { QDateTime::currentDateTimeUtc() };
        MelvoraSubscriptionImport importer { auth, rig.api, coordinator, store, rig.preferences, clock };
        std::unique_ptr<MelvoraGate> gate;
        int guidance = 0;
        int homesBuilt = 0;
    };

    TEST(MelvoraGate, followsTheSessionFromSplashToSignInToHomeAndBack)
    {
        GateRig r;
        r.makeGate();
        EXPECT_EQ(r.gate->screen(), MelvoraGate::Screen::splash);
        EXPECT_EQ(r.gate->currentPage()->objectName(), u"melvoraSplashPage"_s);
        r.restore(std::nullopt);
        EXPECT_EQ(r.gate->screen(), MelvoraGate::Screen::signIn);

        // The sign-in page stays while signing in; it shows its own progress.
        r.transport.gates.insert(u"/passport/auth/login"_s, Completer<> {});
        // TaskProbe keeps the login running without blocking the test, and the Completer holds
        // back its answer. That makes the loggingIn state observable until complete() lets the
        // request finish.
        TaskProbe<bool> signingIn(r.auth.login(u"me@x.org"_s, u"pw"_s));
        ASSERT_TRUE(TestWait::until([&] { return r.auth.state().status == MelvoraAuthStatus::loggingIn; }));
        EXPECT_EQ(r.gate->screen(), MelvoraGate::Screen::signIn);
        r.transport.gates.value(u"/passport/auth/login"_s).complete();
        ASSERT_TRUE(signingIn.wait());

        EXPECT_EQ(r.gate->screen(), MelvoraGate::Screen::home);
        EXPECT_EQ(r.gate->currentPage()->objectName(), u"home"_s);
        ASSERT_TRUE(TestWait::until([&] { return r.store.list.size() == 1; }));
        // A QPointer turns null when its widget is destroyed, so after the logout it shows whether
        // the home page was really deleted and not just hidden.
        const QPointer<QWidget> firstHome = r.gate->home();

        r.auth.logout();
        EXPECT_EQ(r.gate->screen(), MelvoraGate::Screen::signIn);
        ASSERT_TRUE(r.settled());
        // Logging out also removes the imported profile, which is why the second sign-in below
        // starts from an empty list.
        EXPECT_TRUE(r.store.list.isEmpty());
        // Nothing of the signed-out session's pages stays behind.
        EXPECT_TRUE(TestWait::until([&] { return firstHome.isNull(); })) << "the home shell outlived its session";
        EXPECT_EQ(r.gate->home(), nullptr);

        // Signing in again builds a new home shell and imports again.
        ASSERT_TRUE(runTask(r.auth.login(u"me@x.org"_s, u"pw"_s)));
        EXPECT_EQ(r.gate->screen(), MelvoraGate::Screen::home);
        ASSERT_TRUE(TestWait::until([&] { return r.store.list.size() == 1; }));
        EXPECT_EQ(r.homesBuilt, 2);
        EXPECT_NE(r.gate->home(), nullptr);
        // One download for each of the two sign-ins; the logout between them added none.
        EXPECT_EQ(r.downloads(), 2);
    }

    TEST(MelvoraGate, restoredSessionImportsOnlyWithoutItsOwnServiceProfile)
    {
        struct Case
        {
            const char *name;
            bool profileExists;
            std::optional<QString> owner;
            int downloads;
        };
        // The restored token is always "tok". The import is skipped only when a service profile
        // exists and the stored owner is the fingerprint of that token; if either is missing, one
        // download is expected.
        const QList<Case> cases {
            { "own profile exists", true, melvoraTokenFingerprint(u"tok"_s), 0 },
            { "profile of another token", true, melvoraTokenFingerprint(u"other"_s), 1 },
            { "no service profile", false, melvoraTokenFingerprint(u"tok"_s), 1 },
        };
        // The keyring may answer before the window puts the gate up.
        for (const Case &c : cases) {
            for (const bool gateAfterRestore : { false, true }) {
                SCOPED_TRACE(std::string(c.name) + (gateAfterRestore ? ", gate after the restore" : ""));
                GateRig fixture;
                if (c.profileExists)
                    fixture.store.addStored(u"https://a.melvora.com/s/old"_s);
                // The owner has to be stored before the restore, as the gate may start its check
                // as soon as the session is back.
                if (c.owner) {
                    ASSERT_TRUE(runTask(fixture.rig.preferences.setString(u"melvora_profile_owner"_s, *c.owner)));
                }
                // A gate built early sees the session change, while one built late finds it
                // already signed in and has to act on that state. Both orders must lead to the
                // same number of downloads.
                if (!gateAfterRestore)
                    fixture.makeGate();
                fixture.restore(u"tok"_s);
                if (gateAfterRestore)
                    fixture.makeGate();
                EXPECT_EQ(fixture.gate->screen(), MelvoraGate::Screen::home);
                // Seeing the user request first makes sure that the session has begun its work.
                // Otherwise settled() could succeed before the check started, and the case with 0
                // downloads would pass without proving anything.
                ASSERT_TRUE(TestWait::until([&] { return fixture.transport.asked.contains(u"/user/getSubscribe"_s); }));
                ASSERT_TRUE(fixture.settled());
                if (c.downloads > 0) {
                    ASSERT_TRUE(TestWait::until([&] { return fixture.downloads() == c.downloads; }));
                }
                EXPECT_EQ(fixture.downloads(), c.downloads);
            }
        }
    }

    // The stored profile and owner are those of the "own profile exists" case above, which
    // downloads nothing on a restore. Only the way of signing in differs, and here it leads to one
    // download.
    TEST(MelvoraGate, interactiveSignInAlwaysImports)
    {
        GateRig r;
        r.store.addStored(u"https://a.melvora.com/s/old"_s);
        ASSERT_TRUE(
            runTask(r.rig.preferences.setString(u"melvora_profile_owner"_s, melvoraTokenFingerprint(u"tok"_s))));
        r.makeGate();
        r.restore(std::nullopt);
        ASSERT_TRUE(runTask(r.auth.login(u"me@x.org"_s, u"pw"_s)));
        ASSERT_TRUE(TestWait::until([&] { return r.downloads() == 1; }));
    }

    TEST(MelvoraGate, guidesAUserWithoutPlanOnlyAfterAnInteractiveSignIn)
    {
        GateRig r;
        r.transport.answers.insert(u"/user/getSubscribe"_s, jsonAnswer(200, gateNoPlanUser));
        r.makeGate();
        r.restore(std::nullopt);
        ASSERT_TRUE(runTask(r.auth.login(u"me@x.org"_s, u"pw"_s)));
        // The second request is the import asking again for a user without plan. Only after it
        // does the gate put its guidance on the clock, hence the wait for one pending timer before
        // time is moved.
        ASSERT_TRUE(TestWait::until([&] { return r.transport.asked.count(u"/user/getSubscribe"_s) == 2; }));
        ASSERT_TRUE(TestWait::until([&] { return r.clock.pendingTimers() == 1; }));
        // The delay is 900 ms: at 899 ms nothing has happened, and one more millisecond brings
        // exactly one call.
        r.clock.advance(899ms);
        EXPECT_EQ(r.guidance, 0);
        r.clock.advance(1ms);
        EXPECT_EQ(r.guidance, 1);
        EXPECT_EQ(r.gate->screen(), MelvoraGate::Screen::home);
        // The record does carry a subscribe_url, but without a plan it is not downloaded.
        EXPECT_EQ(r.downloads(), 0);

        // A restored session without a plan opens on the home shell quietly.
        GateRig restored;
        restored.transport.answers.insert(u"/user/getSubscribe"_s, jsonAnswer(200, gateNoPlanUser));
        restored.makeGate();
        restored.restore(u"tok"_s);
        ASSERT_TRUE(TestWait::until([&] { return restored.transport.asked.count(u"/user/getSubscribe"_s) >= 2; }));
        ASSERT_TRUE(restored.settled());
        // No timer is pending, so no guidance was scheduled; advancing by 2 s, well past the 900
        // ms, confirms it.
        EXPECT_EQ(restored.clock.pendingTimers(), 0);
        restored.clock.advance(2s);
        EXPECT_EQ(restored.guidance, 0);
        EXPECT_EQ(restored.gate->screen(), MelvoraGate::Screen::home);
    }
}
