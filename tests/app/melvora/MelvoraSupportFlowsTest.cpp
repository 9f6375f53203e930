/*
 * Checks the onboarding flow against scripted services, and the rules for showing and dismissing
 * banners. The onboarding tests fill an OnboardingScript, build a flow from it, run its coroutines
 * with runTask and then read the flow's state, its finished signal and the script's call counters.
 * Closing depends on two steps: stored routes are reloaded first, and the subscription is imported
 * only if none are stored. The banner tests use a Preferences file in a temporary folder, so that
 * dismissals can be read back from disk.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "RunTask.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraBanners.h"
#include "melvora/MelvoraOnboarding.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

namespace
{
    // Checks the precedence of the cases: an applied trial comes first, then a failed status
    // request, a paid plan, trial eligibility and finally the starter pack.
    TEST(MelvoraOnboardingCaseTest, FirstMatchWins)
    {
        using C = MelvoraOnboardingCase;
        const MelvoraTrialStatus both { true, true };
        const MelvoraTrialStatus eligible { true, false };
        const MelvoraTrialStatus paid { false, true };
        const MelvoraTrialStatus neither { false, false };
        struct Row
        {
            bool applied;
            bool failed;
            std::optional<MelvoraTrialStatus> status;
            C expected;
        };
        // The first rows set several conditions at once, so they fail if the order of the checks
        // changes. An unknown status without a failure counts as the starter case.
        const Row rows[] = {
            { true, true, both, C::retryImport },
            { false, true, both, C::statusFailed },
            // A paid plan beats trial eligibility.
            { false, false, both, C::hasPlan },
            { false, false, paid, C::hasPlan },
            { false, false, eligible, C::eligible },
            { false, false, neither, C::starter },
            { false, false, std::nullopt, C::starter },
        };
        for (const Row &row : rows)
            EXPECT_EQ(melvoraOnboardingCase(row.applied, row.failed, row.status), row.expected);
    }

    /// Scripted answers of the service and the routes.
    struct OnboardingScript
    {
        // The defaults describe a signed-in user who may take the trial, with the trial and the
        // import both succeeding. A test changes only the answers it is about.
        std::optional<QString> token = u"t"_s;
        std::optional<MelvoraTrialStatus> status = MelvoraTrialStatus { true, false };
        MelvoraActionResult trial { true, u"ok"_s };
        QList<std::optional<bool>> reloads; ///< one answer per reload, in order
        // Arguments of each reload in call order, as onlyIfEmpty and then restart.
        QList<std::pair<bool, bool>> reloadArgs;
        bool importOk = true;
        int imports = 0;
        int trials = 0;
        int refreshes = 0;

        // The callbacks capture this script by pointer, so it must outlive the flow and stay where
        // it is. In return, answers changed between two calls take effect at the next one.
        MelvoraOnboardingFlow::Services services()
        {
            return {
                .token = [this] { return token; },
                .trialStatus = [this](QString) -> QCoro::Task<std::optional<MelvoraTrialStatus>> { co_return status; },
                .applyTrial = [this](QString) -> QCoro::Task<MelvoraActionResult> {
                    ++trials;
                    co_return trial;
                },
                .refreshUser = [this]() -> QCoro::Task<> {
                    ++refreshes;
                    co_return;
                },
                .reloadStoredRoutes = [this](bool onlyIfEmpty, bool restart) -> QCoro::Task<std::optional<bool>> {
                    reloadArgs.append({ onlyIfEmpty, restart });
                    // An empty optional means no routes are stored, which sends the flow on to the
                    // import. It is also the answer once the list runs out, so a test that sets no
                    // reloads starts without stored routes.
                    co_return reloads.isEmpty() ? std::nullopt : reloads.takeFirst();
                },
                .importSubscription = [this]() -> QCoro::Task<bool> {
                    ++imports;
                    co_return importOk;
                },
            };
        }
    };

    class MelvoraOnboardingFlowTest : public ::testing::Test
    {
    protected:
        void SetUp() override { AppLocalizations::load(Locale(u"en"_s)); }
        OnboardingScript script;
    };

    TEST_F(MelvoraOnboardingFlowTest, FetchKeepsStatusAndAFailureOffersRetry)
    {
        // The flow counts as loading from construction, before any request has been made, and
        // stops once the first fetch ends.
        MelvoraOnboardingFlow flow(script.services());
        EXPECT_TRUE(flow.isLoading());
        runTask(flow.fetchStatus());
        EXPECT_FALSE(flow.isLoading());
        EXPECT_EQ(flow.currentCase(), MelvoraOnboardingCase::eligible);
        // With a token present, a missing status is a failure. It takes the place of the eligible
        // case left by the first fetch.
        script.status.reset();
        runTask(flow.fetchStatus());
        EXPECT_TRUE(flow.statusFailed());
        EXPECT_EQ(flow.currentCase(), MelvoraOnboardingCase::statusFailed);
    }

    TEST_F(MelvoraOnboardingFlowTest, WithoutTokenTheStarterPackShowsAndActivatingDoesNothing)
    {
        // Being signed out is not an error: no failure is flagged, and applyTrial returns without
        // calling the service.
        script.token.reset();
        MelvoraOnboardingFlow flow(script.services());
        runTask(flow.fetchStatus());
        EXPECT_FALSE(flow.statusFailed());
        EXPECT_EQ(flow.currentCase(), MelvoraOnboardingCase::starter);
        runTask(flow.applyTrial());
        EXPECT_EQ(script.trials, 0);
    }

    TEST_F(MelvoraOnboardingFlowTest, TrialThenImportClosesWithNotice)
    {
        // The first reload finds nothing stored, so the import runs, and the second reload loads
        // what it brought in.
        script.reloads = { std::nullopt, true };
        MelvoraOnboardingFlow flow(script.services());
        // The spy records only what is emitted after it is made, so it has to exist before the
        // flow runs.
        QSignalSpy finished(&flow, &MelvoraOnboardingFlow::finished);
        runTask(flow.applyTrial());
        EXPECT_TRUE(flow.trialApplied());
        EXPECT_EQ(script.refreshes, 1);
        EXPECT_EQ(script.imports, 1);
        // Both reloads ask for onlyIfEmpty, but only the one before the import asks for a restart.
        const QList<std::pair<bool, bool>> args { { true, true }, { true, false } };
        EXPECT_EQ(script.reloadArgs, args);
        ASSERT_EQ(finished.size(), 1);
        // The signal's single argument tells whether to close with a notice; it is true because
        // the routes did load.
        EXPECT_TRUE(finished.at(0).at(0).toBool());
        EXPECT_FALSE(flow.isBusy());
    }

    TEST_F(MelvoraOnboardingFlowTest, AlreadyHaveRefusalImportsWithoutTrialFlag)
    {
        // The refusal says that the user already has a plan, so the flow goes on to load its
        // routes instead of stopping. The trial is not marked as applied, and as stored routes
        // load at once, no import is needed.
        script.trial = { false, u"您已有套餐"_s };
        script.reloads = { true };
        MelvoraOnboardingFlow flow(script.services());
        QSignalSpy finished(&flow, &MelvoraOnboardingFlow::finished);
        runTask(flow.applyTrial());
        EXPECT_FALSE(flow.trialApplied());
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(finished.at(0).at(0).toBool());
        EXPECT_EQ(script.imports, 0);
    }

    TEST_F(MelvoraOnboardingFlowTest, OtherRefusalShowsTheMessage)
    {
        // A refusal for another reason ends the attempt: the service's own message is shown, and
        // the flow is no longer busy, so the user can act again.
        script.trial = { false, u"Trial paused"_s };
        MelvoraOnboardingFlow flow(script.services());
        runTask(flow.applyTrial());
        EXPECT_EQ(flow.errorText(), u"Trial paused"_s);
        EXPECT_FALSE(flow.isBusy());
    }

    TEST_F(MelvoraOnboardingFlowTest, FailedImportAfterTrialStaysOnRetryThenSucceeds)
    {
        // No reload answers are set, so the flow finds no stored routes, tries the import and
        // fails after the trial has already been granted.
        script.importOk = false;
        MelvoraOnboardingFlow flow(script.services());
        QSignalSpy finished(&flow, &MelvoraOnboardingFlow::finished);
        runTask(flow.applyTrial());
        EXPECT_TRUE(finished.isEmpty());
        // The applied trial outranks the other cases, so the user is offered the import again and
        // not the trial.
        EXPECT_EQ(flow.currentCase(), MelvoraOnboardingCase::retryImport);
        EXPECT_EQ(flow.errorText(), AppLocalizations::current().mvActivatedImportFailed());
        script.importOk = true;
        script.reloads = { std::nullopt, true };
        // The retry covers only the import. The trial count stays at 1, which shows that the trial
        // is not requested a second time.
        runTask(flow.subscribeAndClose());
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(finished.at(0).at(0).toBool());
        EXPECT_EQ(script.trials, 1);
    }

    TEST_F(MelvoraOnboardingFlowTest, ImportOutcomes)
    {
        struct Row
        {
            QList<std::optional<bool>> reloads;
            bool importOk;
            std::optional<bool> closesWithNotice; ///< nothing: stays open
        };
        const Row rows[] = {
            { { true }, true, true }, // routes already stored and loaded
            { { false }, true, false }, // stored but did not load: silent close
            { { std::nullopt, false }, true, false }, // imported, routes did not load
            { { std::nullopt }, false, std::nullopt }, // import failed
        };
        // Reload answers are used up as the flow runs, so each row gets its own script and flow.
        for (const Row &row : rows) {
            OnboardingScript local;
            local.reloads = row.reloads;
            local.importOk = row.importOk;
            MelvoraOnboardingFlow flow(local.services());
            QSignalSpy finished(&flow, &MelvoraOnboardingFlow::finished);
            runTask(flow.subscribeAndClose());
            if (!row.closesWithNotice) {
                EXPECT_TRUE(finished.isEmpty());
                // No trial was applied in this run, so the message speaks of the import alone and
                // differs from the one shown after an activated trial.
                EXPECT_EQ(flow.errorText(), AppLocalizations::current().mvSubscriptionImportFailedRetry());
                continue;
            }
            ASSERT_EQ(finished.size(), 1);
            EXPECT_EQ(finished.at(0).at(0).toBool(), *row.closesWithNotice);
        }
    }

    TEST(MelvoraBannerTest, UntilIsExclusiveInWholeSeconds)
    {
        // The end is given in seconds and the current time in milliseconds. 999'999 ms is second
        // 999 and still active, while 1'000'000 and 1'000'999 both fall in second 1000, which is
        // already past the end.
        MelvoraBanner banner { u"b"_s, u"info"_s, u"Hello"_s, u"none"_s, 1000 };
        EXPECT_TRUE(melvoraBannerActiveAt(banner, 999'999));
        EXPECT_FALSE(melvoraBannerActiveAt(banner, 1'000'000));
        EXPECT_FALSE(melvoraBannerActiveAt(banner, 1'000'999));
        // Without an end time a banner does not expire.
        banner.until.reset();
        EXPECT_TRUE(melvoraBannerActiveAt(banner, 5'000'000'000'000));
    }

    TEST(MelvoraBannerDismissalsTest, KeepsTheLastTwentyAndSurvivesARestart)
    {
        // Declared first so that the folder outlasts both Preferences objects that use the file in
        // it.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"prefs.json"_s);
        {
            Preferences preferences(path);
            MelvoraBannerDismissals dismissals(preferences);
            for (int i = 1; i <= 21; ++i)
                dismissals.add(u"b%1"_s.arg(i));
            // The limit of twenty applies to the stored list. The running object still knows all
            // 21, so a banner just dismissed does not come back during the session.
            EXPECT_TRUE(dismissals.contains(u"b1"_s));
            QSignalSpy written(&preferences, &Preferences::written);
            // Writing happens later than add(), so the test waits for it; otherwise the file might
            // be reopened before the dismissals reach it.
            ASSERT_TRUE(TestWait::until([&] { return !written.isEmpty(); }));
        }
        // A second object on the same path plays the restart. Of 21 entries the oldest, b1, was
        // dropped, so the list begins with b2.
        Preferences preferences(path);
        const QStringList stored = preferences.getStringList(u"mw_banner_dismissed_v1"_s).value_or(QStringList());
        ASSERT_EQ(stored.size(), 20);
        EXPECT_EQ(stored.first(), u"b2"_s);
        MelvoraBannerDismissals dismissals(preferences);
        EXPECT_FALSE(dismissals.contains(u"b1"_s));
        EXPECT_TRUE(dismissals.contains(u"b21"_s));
    }

    TEST(MelvoraBannerDismissalsTest, LoadNeverDropsADismissalMadeMeanwhile)
    {
        QTemporaryDir dir;
        Preferences preferences(dir.filePath(u"prefs.json"_s));
        // The old entry must be in the preferences before the dismissals object is created and
        // load() is called.
        runTask(preferences.setStringList(u"mw_banner_dismissed_v1"_s, { u"old"_s }));
        MelvoraBannerDismissals dismissals(preferences);
        dismissals.add(u"new"_s);
        // Loading has to merge the stored ids with those in memory; replacing the set could bring
        // back a banner dismissed just before.
        dismissals.load();
        EXPECT_TRUE(dismissals.contains(u"old"_s));
        EXPECT_TRUE(dismissals.contains(u"new"_s));
    }

    TEST(MelvoraBannerDismissalsTest, LaterHoldsForTheTagOnly)
    {
        QTemporaryDir dir;
        Preferences preferences(dir.filePath(u"prefs.json"_s));
        MelvoraBannerDismissals dismissals(preferences);
        dismissals.dismissUpdate(u"v2.0.0"_s);
        EXPECT_EQ(dismissals.dismissedUpdateTag(), u"v2.0.0"_s);
        // The tag is stored as a value, not used as a key of its own, so postponed updates do not
        // pile up keys in the preferences.
        EXPECT_FALSE(preferences.containsKey(u"v2.0.0"_s));
    }
}
