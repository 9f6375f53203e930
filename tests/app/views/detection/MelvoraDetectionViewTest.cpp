#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QTcpServer>

#include <algorithm>
#include <chrono>
#include <memory>

#include "FakeClock.h"
#include "Wait.h"
#include "async/Completer.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "views/detection/MelvoraDetectionView.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(MelvoraDetectionViewTest, LayoutThresholdsColoursAndFlags)
{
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
    EXPECT_EQ(detectionUnlockColor(UnlockStatus::idle, Qt::gray), QColor(Qt::gray));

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
        co_await gate;
        *done = true;
        co_return LocalDiagnosis { {}, u"fine"_s, DiagLevel::ok, false };
    }

    class MelvoraDetectionPageTest : public ::testing::Test
    {
    protected:
        MelvoraDetectionPageTest()
            : container(services)
        {
            // A port where nothing listens: every measurement fails at once.
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            const qint64 port = closed.serverPort();
            closed.close();
            container.notifier(patchClashConfigProvider).update([port](PatchClashConfig config) {
                config.mixedPort = port;
                return config;
            });
            DetectionSettings settings;
            for (QString *host : { &settings.hosts.ipInfoA, &settings.hosts.ipInfoB, &settings.hosts.ipInfoC })
                *host = u"127.0.0.1"_s;
            page = std::make_unique<MelvoraDetectionView>(
                MelvoraDetectionView::Dependencies { container, clock, settings,
                    [this](bool, int, bool) {
                        ++diagnoses;
                        return gatedDiagnosis(diagGate, &diagDone);
                    },
                    nullptr });
            page->resize(960, 700);
        }

        StateServices services;
        StateContainer container;
        FakeClock clock;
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
    ASSERT_EQ(page->unlockResults().size(), 9);
    for (const UnlockResult &result : page->unlockResults())
        EXPECT_EQ(result.status, UnlockStatus::idle);
    EXPECT_EQ(page->unlockColumns(), 4);
    EXPECT_FALSE(page->latencyStacked());

    // A second press while running starts nothing.
    page->runAll();
    EXPECT_EQ(diagnoses, 1);
    diagGate.complete();
    ASSERT_TRUE(TestWait::until([&] { return !page->isRunning(); }, 60s));
    EXPECT_FALSE(page->exitIpInfo().has_value());
    EXPECT_EQ(page->domesticLatency().size(), 5);

    // Connecting runs everything again 3 s later.
    container.notifier(realTunEnableProvider).setValue(true);
    container.notifier(runTimeProvider).setValue(qint64(0));
    ASSERT_TRUE(container.read(proxyStateProvider).isStart);
    clock.advance(2999ms);
    EXPECT_FALSE(page->isRunning());
    clock.advance(1ms);
    ASSERT_TRUE(TestWait::until([&] { return page->isRunning(); }));
    for (const UnlockResult &result : page->unlockResults())
        EXPECT_NE(result.status, UnlockStatus::idle);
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
        const bool tooLong = QFontMetricsF(name->font()).horizontalAdvance(name->text()) > name->width();
        EXPECT_EQ(name->isOverflowing(), tooLong) << name->text().toStdString();
        EXPECT_EQ(name->toolTip(), tooLong ? name->text() : QString());
        if (tooLong)
            ++cut;
    }
    // The narrow cards cut at least one of the longer names.
    EXPECT_GT(cut, 0);
    diagGate.complete();
    ASSERT_TRUE(TestWait::until([&] { return !page->isRunning(); }, 60s));
}

TEST_F(MelvoraDetectionPageTest, ResultsOfARunAreDroppedOnceThePageHasClosed)
{
    page->show();
    ASSERT_TRUE(TestWait::until([&] { return page->isRunning() && diagnoses == 1; }));
    page.reset();
    // The diagnosis and the measurements finish after the page has gone.
    diagGate.complete();
    ASSERT_TRUE(TestWait::until([&] { return diagDone; }));
    QCoreApplication::processEvents();
    SUCCEED();
}
