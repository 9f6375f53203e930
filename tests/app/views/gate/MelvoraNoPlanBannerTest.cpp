/*
 * Checks which message and buttons the no-plan banner shows for an account, and where the banner
 * and the plan guide lead the user. BannerRig signs in with a user record written by the test and
 * puts a real importer, guide and banner over that session. The banner hands its button clicks to
 * the guide, which opens the onboarding or writes the current page label. The rig records
 * onboarding contexts and notices, so a test reads the effect there or from the state container.
 * Expiry times are relative to a fixed clock.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "ActionFakes.h"
#include "FakeClock.h"
#include "InMemoryCredentialStore.h"
#include "MelvoraImportFakes.h"
#include "MelvoraSessionRig.h"
#include "RunTask.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraTokenStore.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "views/gate/MelvoraNoPlanBanner.h"
#include "views/gate/MelvoraPlanGuide.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // The fake clock stands at this second, so an expiry built by expiringIn() stays past or
    // future whenever the test runs.
    constexpr qint64 bannerNowSeconds = 1800000000;

    /// A signed-in account whose user the test sets, with the banner and
    /// the guide over it.
    struct BannerRig : MelvoraSessionRig<ImportPanelTransport>
    {
        BannerRig()
        {
            // The expected messages and button texts are compared in English, so the language is
            // fixed before the banner is asked for them.
            AppLocalizations::load(Locale(u"en"_s));
            services.clock = &clock;
            transport.answers.insert(u"/s/abc"_s, jsonAnswer(200, "proxies: []\n"));
        }

        /// Signs in an account whose panel record is `user` (JSON members).
        void signInWith(const QByteArray &user)
        {
            // The record is wrapped as the panel's "data" member and has to be in place before the
            // login, which reads it.
            transport.answers.insert(u"/user/getSubscribe"_s, jsonAnswer(200, R"({"data":)" + user + "}"));
            ASSERT_TRUE(runTask(auth.loginWithToken(u"tok"_s)));
        }

        QString mainButtonText() const { return banner.findChild<QPushButton *>(u"planMainButton"_s)->text(); }
        // The rig never shows the banner, and a child of a window that is not shown is not
        // visible. isHidden() reads the button's own state and so still tells the two cases apart.
        bool trialButtonShown() const { return !banner.findChild<QPushButton *>(u"freeTrialButton"_s)->isHidden(); }

        FakeClock clock { QDateTime::fromSecsSinceEpoch(bannerNowSeconds) };
        StateServices services;
        StateContainer container { services };
        RecordingUiHost ui;
        FakeProfileStore store;
        MelvoraSubscriptionImport importer { auth, rig.api, coordinator, store, rig.preferences, clock };
        QList<QWidget *> onboardingOpened;
        // The banner takes the guide, so the guide comes first. Its lambdas reach the later banner
        // through this, which works because they run only when the guide is used, after
        // construction.
        MelvoraPlanGuide guide { {
            .auth = auth,
            .container = container,
            .ui = ui,
            .clock = clock,
            .openOnboarding = [this](QWidget *context) { onboardingOpened.append(context); },
            .defaultContext = [this] { return &banner; },
        } };
        MelvoraNoPlanBanner banner { auth, importer, guide, clock };
    };

    QByteArray expiringIn(qint64 seconds)
    {
        // With -10 this gives 1799999990, ten seconds in the past.
        return QByteArray::number(bannerNowSeconds + seconds);
    }

    TEST(MelvoraNoPlanBanner, messageAndButtonsFollowThePlan)
    {
        struct Case
        {
            const char *name;
            QByteArray user;
            QString message; // empty: hidden
            QString mainButton;
            bool trialButton;
        };
        // One GiB is the quota of the cases below, where plan 18 counts as the trial. With
        // 966367641 bytes used, 107374183 remain, shown as 0.1 GB. With 1060000000 used, about
        // 13.7 million bytes remain, and that already counts as used up.
        const QByteArray gib = "1073741824";
        const QList<Case> cases {
            { "paid plan",
                R"({"plan_id":3,"transfer_enable":)" + gib + R"(,"expired_at":)" + expiringIn(86400 * 30) + "}",
                QString(), QString(), false },
            { "no plan", R"({"email":"me@x.org"})",
                u"No plan yet: start a free trial or buy a plan, then tap the circle to connect"_s, u"Buy Plan"_s,
                true },
            { "expired plan", R"({"plan_id":3,"expired_at":)" + expiringIn(-10) + "}",
                u"Your plan has expired. Renew to keep using it."_s, u"Renew"_s, false },
            { "trial running low",
                R"({"plan_id":18,"transfer_enable":)" + gib + R"(,"d":966367641,"expired_at":)" + expiringIn(86400 * 5)
                    + "}",
                u"Your trial is almost used up (0.1 GB left). Upgrade now to avoid interruption."_s, u"Upgrade"_s,
                false },
            { "trial used up",
                R"({"plan_id":18,"transfer_enable":)" + gib + R"(,"d":1060000000,"expired_at":)" + expiringIn(86400 * 5)
                    + "}",
                u"Your trial has run out. Upgrade to a full plan to keep going."_s, u"Upgrade"_s, false },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            BannerRig r;
            r.signInWith(c.user);
            EXPECT_EQ(r.banner.message(), c.message);
            // An empty message means a hidden banner, whose buttons have no expected values.
            if (c.message.isEmpty())
                continue;
            EXPECT_EQ(r.mainButtonText(), c.mainButton);
            EXPECT_EQ(r.trialButtonShown(), c.trialButton);
        }
    }

    TEST(MelvoraNoPlanBanner, hiddenWhileAnImportRunsAndButtonsLeadOn)
    {
        BannerRig r;
        r.signInWith(R"({"email":"me@x.org","subscribe_url":"https://a.melvora.com/s/abc"})");
        ASSERT_FALSE(r.banner.message().isEmpty());
        // The import for a user without plan asks for the user again; hold it.
        r.transport.gates.insert(u"/user/getSubscribe"_s, Completer<> {});
        TaskProbe<bool> importing(r.importer.importSubscription());
        ASSERT_TRUE(TestWait::until([&] { return r.importer.importing(); }));
        // The user still has no plan, so only the running import can have emptied the message. It
        // returns below once the import ends, because the record has not changed.
        EXPECT_TRUE(r.banner.message().isEmpty());
        r.transport.gates.value(u"/user/getSubscribe"_s).complete();
        ASSERT_TRUE(importing.wait());
        EXPECT_FALSE(r.banner.message().isEmpty());

        r.banner.findChild<QPushButton *>(u"freeTrialButton"_s)->click();
        // The banner itself arrives as the context, so the onboarding opens over the widget that
        // was clicked.
        EXPECT_EQ(r.onboardingOpened, QList<QWidget *> { &r.banner });
        r.banner.findChild<QPushButton *>(u"planMainButton"_s)->click();
        EXPECT_EQ(r.container.read(currentPageLabelProvider), PageLabel::shop);
    }

    TEST(MelvoraPlanGuide, guidesOnlyAccountsWithoutAUsablePlan)
    {
        BannerRig paid;
        // A plan without expiry or quota counts as usable, so the guide does nothing and returns
        // false.
        paid.signInWith(R"({"plan_id":3})");
        EXPECT_FALSE(paid.guide.guideIfNoPlan());

        BannerRig expiredTrial;
        // A trial that has ended leads to the shop with a notice, since there is no trial left to
        // start. An account that never had a plan, as below, goes to the onboarding without a
        // notice.
        expiredTrial.signInWith(R"({"plan_id":18,"expired_at":)" + expiringIn(-60) + "}");
        EXPECT_TRUE(expiredTrial.guide.guideIfNoPlan());
        EXPECT_EQ(expiredTrial.ui.notices,
            QStringList { u"Your trial has expired. Upgrade to a full plan to keep going."_s });
        EXPECT_EQ(expiredTrial.container.read(currentPageLabelProvider), PageLabel::shop);

        BannerRig noPlan;
        noPlan.signInWith(R"({"email":"me@x.org"})");
        EXPECT_TRUE(noPlan.guide.guideIfNoPlan());
        EXPECT_EQ(noPlan.onboardingOpened.size(), 1);
        EXPECT_TRUE(noPlan.ui.notices.isEmpty());
    }
}
