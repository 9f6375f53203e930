/*
 * Checks the detection page from its plain layout helpers up to whole runs with local servers in
 * place of a proxy. A page starts a run once it is shown, sends measurements to the port set as
 * mixedPort in the container, and stops running when these and the local diagnosis have ended. The
 * tests hold a run at a chosen point by a Completer that the diagnosis or the proxy stop waits on,
 * and move the page's time by a fake clock. TestWait polls in real time, so a gate must be
 * completed before a test can wait for the end of what it holds.
 */
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

#include "FakeClock.h"
#include "FakeDetectionProxy.h"
#include "TestHttpServer.h"
#include "Wait.h"
#include "async/Completer.h"
#include "controls/Button.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ProxyManager.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "theme/Fonts.h"
#include "views/detection/MelvoraDetectionView.h"
#include "widgets/EmojiText.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(MelvoraDetectionViewTest, LayoutThresholdsColoursAndFlags)
{
    // Each limit is tried on both sides, as the last width of a range belongs to the lower one:
    // 600 gives two columns and 601 three.
    EXPECT_EQ(detectionUnlockColumns(600), 2);
    EXPECT_EQ(detectionUnlockColumns(601), 3);
    EXPECT_EQ(detectionUnlockColumns(900), 3);
    EXPECT_EQ(detectionUnlockColumns(901), 4);
    EXPECT_TRUE(detectionLatencyStacked(640));
    EXPECT_FALSE(detectionLatencyStacked(641));

    const QColor green(0x16, 0xA3, 0x4A);
    const QColor amber(0xF5, 0x9E, 0x0B);
    const QColor red(0xEF, 0x44, 0x44);
    EXPECT_EQ(detectionLatencyColor(299), green);
    EXPECT_EQ(detectionLatencyColor(300), amber);
    EXPECT_EQ(detectionLatencyColor(799), amber);
    EXPECT_EQ(detectionLatencyColor(800), red);
    EXPECT_EQ(detectionLatencyColor(std::nullopt), red);
    EXPECT_EQ(detectionUnlockColor(UnlockStatus::yes, Qt::gray), green);
    EXPECT_EQ(detectionUnlockColor(UnlockStatus::no, Qt::gray), QColor(0xDC, 0x26, 0x26));
    // The second argument is the colour for a check that has not run: idle returns it, yes and no
    // ignore it.
    EXPECT_EQ(detectionUnlockColor(UnlockStatus::idle, Qt::gray), QColor(Qt::gray));

    // A flag is two regional indicator symbols, which run from A at 0x1F1E6. X is 23 letters on:
    // 0x1F1E6 + 23 = 0x1F1FD, twice for XX.
    const char32_t xx[] { 0x1F1FD, 0x1F1FD };
    EXPECT_EQ(detectionCountryFlag(u"XX"_s), QString::fromUcs4(xx, 2));
    EXPECT_EQ(detectionCountryFlag(QString()), u"🌐"_s);
    EXPECT_EQ(detectionCountryFlag(u"USA"_s), u"🌐"_s);
    EXPECT_EQ(detectionCountryFlag(u"1A"_s), u"🌐"_s);
    EXPECT_EQ(melvoraServiceIconAsset(u"YouTube"_s), u"assets/images/services/youtube.png"_s);
    EXPECT_EQ(melvoraServiceIconAsset(u"Nobody"_s), std::nullopt);
}

namespace
{
    /// A diagnosis that ends when `gate` completes. Its state lives in the
    /// coroutine's own frame, as the page may be gone by then.
    QCoro::Task<LocalDiagnosis> gatedDiagnosis(Completer<> gate, bool *done)
    {
        // The gate is a copy that shares its state with the caller's, so complete() on the
        // caller's one resumes this coroutine. done points outside the frame, so its target has to
        // live until the coroutine ends.
        co_await gate;
        *done = true;
        co_return LocalDiagnosis { {}, u"fine"_s, DiagLevel::ok, false };
    }

    /// A clock that notes each use after retire(), the point where its owner
    /// would have destroyed it, and counts the timers its users still hold.
    class RetiringClock final : public Clock
    {
    public:
        QDateTime now() const override
        {
            noteUse();
            return m_inner.now();
        }
        std::chrono::milliseconds elapsed() const override
        {
            noteUse();
            return m_inner.elapsed();
        }
        std::unique_ptr<ClockTimer> startTimer(
            std::chrono::milliseconds interval, TimerMode mode, std::function<void()> callback) override
        {
            noteUse();
            // The timer is wrapped so that holding it can be counted: the count goes up here and
            // down when the holder destroys the handle.
            return std::make_unique<Handle>(m_inner.startTimer(interval, mode, std::move(callback)), m_live);
        }
        // The clock stays alive after this call, so a late use becomes a number the test can check
        // instead of undefined behaviour.
        void retire() { m_retired = true; }
        [[nodiscard]] int usesAfterRetiring() const { return m_usesAfterRetiring; }
        [[nodiscard]] int heldTimers() const { return *m_live; }

    private:
        class Handle final : public ClockTimer
        {
        public:
            Handle(std::unique_ptr<ClockTimer> inner, std::shared_ptr<int> live)
                : m_inner(std::move(inner))
                , m_live(std::move(live))
            {
                ++*m_live;
            }
            ~Handle() override { --*m_live; }
            // Stopping leaves the count as it is, because the user still holds the timer.
            void stop() override { m_inner->stop(); }
            bool isActive() const override { return m_inner->isActive(); }

        private:
            std::unique_ptr<ClockTimer> m_inner;
            // Shared with the clock, so a handle that outlives it can still count itself out.
            std::shared_ptr<int> m_live;
        };

        void noteUse() const
        {
            if (m_retired)
                ++m_usesAfterRetiring;
        }

        FakeClock m_inner;
        bool m_retired = false;
        mutable int m_usesAfterRetiring = 0;
        std::shared_ptr<int> m_live = std::make_shared<int>(0);
    };

    class MelvoraDetectionPageTest : public ::testing::Test
    {
    protected:
        MelvoraDetectionPageTest()
            : container(services)
        {
            // A port where nothing listens: every measurement fails at once.
            QTcpServer closed;
            // With no port given Qt picks a free one, which is read before close() because a
            // closed server reports 0.
            closed.listen(QHostAddress::LocalHost);
            const qint64 port = closed.serverPort();
            closed.close();
            container.notifier(patchClashConfigProvider).update([port](PatchClashConfig config) {
                config.mixedPort = port;
                return config;
            });
            for (QString *host : { &settings.hosts.ipInfoA, &settings.hosts.ipInfoB, &settings.hosts.ipInfoC })
                *host = u"127.0.0.1"_s;
            page = std::make_unique<MelvoraDetectionView>(
                MelvoraDetectionView::Dependencies { container, clock, settings,
                    [this](bool, int, bool) {
                        // Counts the diagnoses begun, not those ended: with the gate closed the
                        // number is already 1 while the run waits.
                        ++diagnoses;
                        return gatedDiagnosis(diagGate, &diagDone);
                    },
                    nullptr });
            page->resize(960, 700);
        }

        // The order matters: container is built from services, and the page, which is given
        // container, clock and settings, comes last so that it is destroyed before them.
        StateServices services;
        StateContainer container;
        FakeClock clock;
        DetectionSettings settings;
        int diagnoses = 0;
        bool diagDone = false;
        Completer<> diagGate;
        std::unique_ptr<MelvoraDetectionView> page;
    };
}

TEST_F(MelvoraDetectionPageTest, FirstRunAfterTheFrameOneRunAtATimeAndAReRunAfterConnecting)
{
    EXPECT_TRUE(page->unlockResults().isEmpty());
    page->show();
    ASSERT_TRUE(TestWait::until([&] { return page->isRunning(); }));
    // There is no connection yet, so the nine services are listed but left idle; once connected, a
    // run leaves none of them idle.
    ASSERT_EQ(page->unlockResults().size(), 9);
    for (const UnlockResult &result : page->unlockResults())
        EXPECT_EQ(result.status, UnlockStatus::idle);
    // The page is 960 wide, above both 900 and 640: four columns, and latencies side by side.
    EXPECT_EQ(page->unlockColumns(), 4);
    EXPECT_FALSE(page->latencyStacked());

    // A second press while running starts nothing.
    page->runAll();
    // The diagnosis still waits at the gate, so the run cannot have ended by itself before the
    // second press, and a second run would have made this 2.
    EXPECT_EQ(diagnoses, 1);
    diagGate.complete();
    ASSERT_TRUE(TestWait::until([&] { return !page->isRunning(); }, 60s));
    EXPECT_FALSE(page->exitIpInfo().has_value());
    EXPECT_EQ(page->domesticLatency().size(), 5);

    // Connecting runs everything again 3 s later.
    container.notifier(realTunEnableProvider).setValue(true);
    container.notifier(runTimeProvider).setValue(qint64(0));
    // isStart comes from the two values set above; it is checked first, so a wrong setup is not
    // mistaken for a missing re-run.
    ASSERT_TRUE(container.read(proxyStateProvider).isStart);
    clock.advance(2999ms);
    // One millisecond short of the delay: 2999 + 1 = 3000 ms. The fake clock makes the jump at
    // once, without a real wait.
    EXPECT_FALSE(page->isRunning());
    clock.advance(1ms);
    ASSERT_TRUE(TestWait::until([&] { return page->isRunning(); }));
    for (const UnlockResult &result : page->unlockResults())
        EXPECT_NE(result.status, UnlockStatus::idle);
    // The gate was completed in the first run and stays so, thus this diagnosis ends without
    // another call.
    ASSERT_TRUE(TestWait::until([&] { return !page->isRunning(); }, 60s));
}

TEST_F(MelvoraDetectionPageTest, UnlockNamesEndInAnEllipsisInsideTheirCards)
{
    page->resize(360, 700);
    page->show();
    ASSERT_TRUE(TestWait::until([&] { return page->isRunning(); }));
    QList<TooltipText *> names;
    ASSERT_TRUE(TestWait::until([&] {
        names = page->findChildren<TooltipText *>(u"unlockNameText"_s);
        // Laid out: shown in cards of half the page.
        return names.size() == 9 && std::all_of(names.begin(), names.end(), [&](const TooltipText *name) {
            return name->isVisible() && name->parentWidget()->width() <= page->width() / 2;
        });
    }));
    int cut = 0;
    for (TooltipText *name : names) {
        const QWidget *card = name->parentWidget();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->rect().contains(QRect(name->mapTo(card, QPoint()), name->size())))
            << name->text().toStdString();
        // The test measures the text itself and expects the widget to agree: only a name wider
        // than its label overflows, and only then has it a tooltip with the full text.
        const bool tooLong = QFontMetricsF(name->font()).horizontalAdvance(name->text()) > name->width();
        EXPECT_EQ(name->isOverflowing(), tooLong) << name->text().toStdString();
        EXPECT_EQ(name->toolTip(), tooLong ? name->text() : QString());
        if (tooLong)
            ++cut;
    }
    // The narrow cards cut at least one of the longer names.
    EXPECT_GT(cut, 0);
    // The test held the run open until now. It is let end here, since the diagnosis writes to
    // diagDone, a member of the fixture.
    diagGate.complete();
    ASSERT_TRUE(TestWait::until([&] { return !page->isRunning(); }, 60s));
}

TEST_F(MelvoraDetectionPageTest, ResultsOfARunAreDroppedOnceThePageHasClosed)
{
    // A proxy that takes connections and never answers holds every
    // measurement of the run open until the page has gone.
    auto silent = std::make_unique<QTcpServer>();
    ASSERT_TRUE(silent->listen(QHostAddress::LocalHost));
    QObject::connect(silent.get(), &QTcpServer::newConnection, silent.get(), [server = silent.get()] {
        // Each stays open, a child of the server, until the server goes.
        while (server->nextPendingConnection() != nullptr) { }
    });
    container.notifier(patchClashConfigProvider).update([port = silent->serverPort()](PatchClashConfig config) {
        config.mixedPort = port;
        return config;
    });
    // Connected, so the unlock checks take part in the run instead of staying idle.
    container.notifier(realTunEnableProvider).setValue(true);
    container.notifier(runTimeProvider).setValue(qint64(0));
    ASSERT_TRUE(container.read(proxyStateProvider).isStart);

    // These three stand before the page so that they outlive it, also when a failed ASSERT leaves
    // the test early: the page gets the clock, and its diagnosis writes to the flag.
    RetiringClock pageClock;
    bool leftDiagnosisDone = false;
    Completer<> leftGate;
    auto leaving = std::make_unique<MelvoraDetectionView>(MelvoraDetectionView::Dependencies { container, pageClock,
        settings, [&](bool, int, bool) { return gatedDiagnosis(leftGate, &leftDiagnosisDone); }, nullptr });
    leaving->show();
    // A held timer shows that a measurement is under way. Without it the later check for zero
    // timers could pass with nothing ever started.
    ASSERT_TRUE(TestWait::until([&] { return leaving->isRunning() && pageClock.heldTimers() > 0; }));

    // The page closes mid-run, its clock goes with its owner, and then every
    // held exchange fails at once: what is left of the run must end without
    // the page and without its clock.
    leaving.reset();
    // Retired only after the page is gone: what its destructor does with the clock is allowed and
    // not counted.
    pageClock.retire();
    silent.reset();
    leftGate.complete();
    // The outcome is kept and asserted last, so the number of late uses is reported even when the
    // run does not end.
    const bool ended = TestWait::until([&] { return leftDiagnosisDone && pageClock.heldTimers() == 0; }, 60s);
    EXPECT_EQ(pageClock.usesAfterRetiring(), 0);
    ASSERT_TRUE(ended);

    // Another page runs in full in the same process.
    page->show();
    // The config still names the port of the server just destroyed, so this run fails fast instead
    // of hanging.
    ASSERT_TRUE(TestWait::until([&] { return page->isRunning(); }));
    diagGate.complete();
    ASSERT_TRUE(TestWait::until([&] { return !page->isRunning(); }, 60s));
    ASSERT_EQ(page->unlockResults().size(), 9);
    for (const UnlockResult &result : page->unlockResults())
        EXPECT_NE(result.status, UnlockStatus::loading);
    EXPECT_EQ(page->domesticLatency().size(), 5);
    EXPECT_EQ(page->internationalLatency().size(), 4);
}

namespace
{
    /// The system proxy as the reset sees it: each stop waits for `gate`.
    class GatedProxySwitch final : public SystemProxySwitch
    {
    public:
        QCoro::Task<bool> startProxy(int port, QStringList) override
        {
            starts.append(port);
            co_return true;
        }
        QCoro::Task<bool> stopProxy() override
        {
            // Counted before the wait, so a test can see that a stop has begun while it is still
            // held.
            ++stops;
            // The copy lives in the coroutine's frame and shares its state with the member, so
            // completing gate releases the wait.
            const Completer<> waiting = gate;
            co_await waiting;
            co_return true;
        }

        Completer<> gate;
        int stops = 0;
        QList<int> starts;
    };

    /// The four findings in the current language, the system proxy held by
    /// another application.
    LocalDiagnosis takenProxyDiagnosis()
    {
        const AppLocalizations texts = AppLocalizations::current();
        LocalDiagnosis diagnosis;
        diagnosis.items = {
            { texts.mvVirtualNicTun(), texts.mvNotInControl(), texts.mvTunOnButNoUtun(), DiagLevel::bad },
            { texts.mvSystemProxy(), texts.mvTakenByOtherAppWith(u"http=127.0.0.1:8080 · https=127.0.0.1:8080"_s),
                texts.mvTunAlsoNotInControlNote(), DiagLevel::warn },
            { texts.mvLocalPortNum(17913), texts.mvMelvoraListening(), std::nullopt, DiagLevel::ok },
            { texts.mvRunningAlongside(), texts.mvNoOtherProxyDetected(), std::nullopt, DiagLevel::info },
        };
        diagnosis.verdict = texts.mvOnlineViaTunProxyTaken();
        diagnosis.level = DiagLevel::warn;
        diagnosis.systemProxyTaken = true;
        return diagnosis;
    }

    class MelvoraDetectionButtonsTest : public MelvoraDetectionPageTest
    {
    protected:
        MelvoraDetectionButtonsTest()
        {
            AppLocalizations::load(Locale(u"en"_s));
            // The base class has already made a page without a proxy switch; this one takes its
            // place. proxySwitch is a member, so it exists before this body runs.
            page = std::make_unique<MelvoraDetectionView>(
                MelvoraDetectionView::Dependencies { container, clock, settings,
                    [this](bool, int, bool) -> QCoro::Task<LocalDiagnosis> {
                        ++diagnoses;
                        co_return takenProxyDiagnosis();
                    },
                    &proxySwitch });
            page->resize(960, 700);
        }

        /// The button on show (a card drawn anew leaves its old one to go later).
        material::Button *button(const QString &name) const
        {
            for (material::Button *candidate : page->findChildren<material::Button *>(name)) {
                if (candidate->isVisible())
                    return candidate;
            }
            return nullptr;
        }

        GatedProxySwitch proxySwitch;
    };
}

TEST_F(MelvoraDetectionButtonsTest, CheckAllSpinsWhileRunningAndResetAndCheckAgainDiagnoseAgain)
{
    page->show();
    ASSERT_TRUE(TestWait::until([&] { return page->isRunning(); }));
    material::Button *checkAll = button(u"checkAllButton"_s);
    ASSERT_NE(checkAll, nullptr);
    EXPECT_EQ(checkAll->leadingProgress(), std::optional(MelvoraDetectionView::checkAllSpinnerSize));
    EXPECT_EQ(checkAll->leadingProgress(), std::optional(16));
    EXPECT_FALSE(checkAll->isEnabled());
    ASSERT_TRUE(TestWait::until([&] { return !page->isRunning(); }, 60s));
    EXPECT_EQ(checkAll->leadingProgress(), std::nullopt);
    EXPECT_TRUE(checkAll->isEnabled());

    // Check again runs the local diagnosis alone.
    ASSERT_TRUE(TestWait::until([&] { return diagnoses == 1 && button(u"resetSystemProxyButton"_s) != nullptr; }));
    QTest::mouseClick(button(u"recheckButton"_s), Qt::LeftButton);
    EXPECT_TRUE(TestWait::until([&] { return diagnoses == 2; }));
    EXPECT_FALSE(page->isRunning());

    // Reset restores the system proxy (not connected: nothing to point at
    // the core), spinning meanwhile, then diagnoses again.
    ASSERT_TRUE(TestWait::until([&] { return button(u"resetSystemProxyButton"_s) != nullptr; }));
    QTest::mouseClick(button(u"resetSystemProxyButton"_s), Qt::LeftButton);
    // The stop has begun and waits at the gate, which keeps the spinning state in place for the
    // checks below.
    ASSERT_TRUE(TestWait::until([&] { return proxySwitch.stops == 1; }));
    material::Button *reset = nullptr;
    ASSERT_TRUE(TestWait::until([&] { return (reset = button(u"resetSystemProxyButton"_s)) != nullptr; }));
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(reset->leadingProgress(), std::optional(MelvoraDetectionView::resetSpinnerSize));
    // A second press while it runs does nothing.
    page->resetOwnSystemProxy();
    proxySwitch.gate.complete();
    // Three in all: the first run, Check again and the reset.
    EXPECT_TRUE(TestWait::until([&] { return diagnoses == 3; }));
    EXPECT_EQ(proxySwitch.stops, 1);
    EXPECT_TRUE(proxySwitch.starts.isEmpty());
    ASSERT_TRUE(TestWait::until([&] {
        material::Button *again = button(u"resetSystemProxyButton"_s);
        return again && again->isEnabled() && !again->leadingProgress();
    }));
}

TEST_F(MelvoraDetectionButtonsTest, RussianTextsStayWholeInsideThePageAtBothWindowSizes)
{
    AppLocalizations::load(Locale(u"ru"_s));
    // Connected through a port where nothing listens: every unlock check fails.
    container.notifier(realTunEnableProvider).setValue(true);
    container.notifier(runTimeProvider).setValue(qint64(0));
    page = std::make_unique<MelvoraDetectionView>(MelvoraDetectionView::Dependencies { container, clock, settings,
        [](bool, int, bool) -> QCoro::Task<LocalDiagnosis> { co_return takenProxyDiagnosis(); }, &proxySwitch });
    // The page beside the side bar in windows of 900 and 1440.
    for (const int width : { 704, 1244 }) {
        // A failure names the width. Both widths are their window's less 196: 900 - 196 = 704 and
        // 1440 - 196 = 1244.
        SCOPED_TRACE(width);
        page->resize(width, 660);
        page->show();
        ASSERT_TRUE(TestWait::until(
            [&] {
                return page->width() == width && page->unlockResults().size() == 9 && !page->isRunning()
                    && page->findChildren<QLabel *>(u"diagItemTitle"_s).size() == 4;
            },
            60s));
        const auto *scroll = page->findChild<QAbstractScrollArea *>(u"detectionScroll"_s);
        const auto *content = page->findChild<QWidget *>(u"detectionContent"_s);
        ASSERT_TRUE(scroll && content);
        // The content follows the viewport with a delay, and edges measured before that would
        // belong to the old width.
        ASSERT_TRUE(TestWait::until([&] { return content->width() == scroll->viewport()->width(); }))
            << "the content is " << content->width() << " wide in " << scroll->viewport()->width();
        // Nothing reaches past the page's right edge.
        for (const QWidget *widget : content->findChildren<QWidget *>()) {
            if (!widget->isVisible())
                continue;
            const QRect box(widget->mapTo(content, QPoint()), widget->size());
            // QRect::right() is left + width - 1, so in a content 704 wide a widget that touches
            // the edge ends at 703.
            EXPECT_LE(box.right(), content->width() - 1)
                << widget->objectName().toStdString() << " " << widget->metaObject()->className();
        }
        // The findings' titles wrap instead of being cut.
        const QList<QLabel *> titles = content->findChildren<QLabel *>(u"diagItemTitle"_s);
        ASSERT_EQ(titles.size(), 4);
        for (const QLabel *title : titles) {
            EXPECT_GE(title->width(), MelvoraDetectionView::diagTitleMinWidth);
            // heightForWidth() is the height the wrapped text needs; a label lower than that would
            // cut a line.
            EXPECT_GE(title->height(), title->heightForWidth(title->width())) << title->text().toStdString();
        }
        // The status chips ("Check failed" the longest) are whole.
        ASSERT_EQ(page->unlockResults().size(), 9);
        // Without a failed check the longest chip text would be absent and the widths below would
        // prove less.
        EXPECT_TRUE(std::any_of(page->unlockResults().cbegin(), page->unlockResults().cend(),
            [](const UnlockResult &result) { return result.status == UnlockStatus::error; }));
        // Cards drawn anew for the width leave the old ones to go later.
        QList<QWidget *> chips;
        ASSERT_TRUE(TestWait::until([&] {
            chips = content->findChildren<QWidget *>(u"unlockChip"_s);
            chips.removeIf([](const QWidget *chip) { return !chip->isVisible(); });
            return chips.size() == 9;
        }));
        for (const QWidget *chip : chips) {
            // sizeHint() holds the width the whole text asks for; pos() is already relative to the
            // parent, so the check below needs no mapping.
            EXPECT_GE(chip->width(), chip->sizeHint().width()) << "a cut chip";
            EXPECT_TRUE(chip->parentWidget()->rect().contains(QRect(chip->pos(), chip->size())));
        }
    }
    // The language is set for the whole process, so it is put back for the tests that follow.
    AppLocalizations::load(Locale(u"en"_s));
}

TEST(MelvoraDetectionIpCardTest, TheExitIpPairsWrapAndTheFlagIsDrawnInTheColourEmojiFont)
{
    AppLocalizations::load(Locale(u"en"_s));
    const QString geo = u"geo-a.detect.test"_s;
    // The certificate for the lookup host comes from the test's own authority, which the page is
    // told to accept below; without that the TLS connection would fail.
    TestCertificates certificates({ geo });
    ASSERT_TRUE(certificates.isValid()) << certificates.error().toStdString();
    FakeDetectionProxy proxy(certificates);
    proxy.answer(geo, u"/geoip"_s,
        TestHttpResponse::ok(R"({"ip":"203.0.113.7","country_code":"JP","country":"Japan","city":"Tokyo",
            "organization":"Example Residential Broadband Networks Incorporated"})")
            .withHeader("Content-Type", "application/json"));
    StateServices services;
    StateContainer container(services);
    container.notifier(patchClashConfigProvider).update([port = proxy.port()](PatchClashConfig config) {
        config.mixedPort = port;
        return config;
    });
    DetectionSettings settings;
    settings.hosts.ipInfoA = geo;
    settings.extraCaCertificates = { certificates.ca() };
    settings.shuffle = [](QList<int> &providers) { providers = { 0, 1, 2 }; };
    settings.stepTimeout = 1s;
    settings.plainLatencyTimeout = 1s;
    settings.streamReceiveTimeout = 1s;
    FakeClock clock;
    MelvoraDetectionView page({ container, clock, settings, {}, nullptr });
    page.resize(1244, 700);
    page.show();
    ASSERT_TRUE(TestWait::until([&] { return page.exitIpInfo().has_value(); }, 60s));
    QWidget *pairs = nullptr;
    ASSERT_TRUE(TestWait::until([&] {
        pairs = page.findChild<QWidget *>(u"ipPairs"_s);
        return pairs && pairs->isVisible();
    }));
    auto *country = page.findChild<EmojiText *>(u"countryValue"_s);
    ASSERT_NE(country, nullptr);
    ASSERT_FALSE(country->spans().isEmpty());
    EXPECT_TRUE(country->spans().first().emoji);
    // The flag comes before the country name, and its font list must start with the emoji family;
    // value(0) gives an empty string, not an access out of range, if the list is empty.
    EXPECT_EQ(country->spanFonts().first().families().value(0), material::Fonts::emojiFamily());

    // Cells of one row share their top, so the number of different y values is the number of rows:
    // four cells with equal y give 1, two and two give 2.
    const auto rowsOfPairs = [&] {
        QSet<int> tops;
        // Direct children only: the widgets inside a cell have a y of their own and would count as
        // rows.
        for (const QWidget *cell : pairs->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            tops.insert(cell->y());
        return tops.size();
    };
    // Wide: the four pairs on one line. Narrow: on several, each inside the card.
    EXPECT_TRUE(TestWait::until([&] { return rowsOfPairs() == 1; })) << rowsOfPairs();
    page.resize(360, 700);
    EXPECT_TRUE(TestWait::until([&] { return rowsOfPairs() > 1 && pairs->width() < 360; })) << rowsOfPairs();
    for (const QWidget *cell : pairs->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_LE(cell->geometry().right(), pairs->width() - 1);
    // The run uses the proxy, the clock and the container, all locals, so it has to end before
    // they go.
    ASSERT_TRUE(TestWait::until([&] { return !page.isRunning(); }, 60s));
}
