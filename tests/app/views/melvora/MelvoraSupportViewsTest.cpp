/*
 * Drives the support side of the Melvora views as real Qt widgets under GoogleTest: tickets, live
 * chat, the guided tour, banners and the onboarding sheet. Tests click buttons found by object
 * name, then check texts, geometry, recorded requests and recorded callbacks. The ticket and
 * banner tests go through a shared rig, the chat tests swap in a scripted web view and a fake
 * clock, and the tour tests use a bare window with named anchors. Results that may arrive through
 * the event loop are awaited with TestWait::until, while chat timeouts pass by advancing the
 * clock. The loaded language is shared by the whole process, so fixtures load English before
 * building widgets.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <functional>

#include "DemoPanel.h"
#include "FakeClock.h"
#include "InMemoryCredentialStore.h"
#include "MelvoraTestSupport.h"
#include "MelvoraViewsRig.h"
#include "NoRemotePanelHosts.h"
#include "RecordingLinkOpener.h"
#include "RunTask.h"
#include "Wait.h"
#include "controls/TextField.h"
#include "manager/appstate/ShellState.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraBanners.h"
#include "melvora/MelvoraPanelHosts.h"
#include "melvora/MelvoraRemoteConfig.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraTokenStore.h"
#include "navigation/PageStack.h"
#include "network/MelvoraUpdateVersion.h"
#include "network/RemoteConfigTargets.h"
#include "overlays/Dialog.h"
#include "overlays/Notifier.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "settings/Preferences.h"
#include "views/melvora/MelvoraBannerViews.h"
#include "views/melvora/MelvoraCsPanel.h"
#include "views/melvora/MelvoraOnboardingSheet.h"
#include "views/melvora/MelvoraOverlay.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraSupportKit.h"
#include "views/melvora/MelvoraTicketsPage.h"
#include "views/melvora/MelvoraTour.h"
#include "views/melvora/MelvoraUi.h"
#include "widgets/CommonDialog.h"
#include "widgets/CommonScaffold.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    using SupportViewsRig = MelvoraViewsRig;

    // Tickets.

    TEST(MelvoraTicketChipTest, closedWinsOverAwaitingReply)
    {
        struct Row
        {
            qint64 status;
            qint64 replyStatus;
            MelvoraTicketChip chip;
        };
        // Status 1 decides alone: {1, 1} is closed although a reply status of 1 would otherwise
        // mean awaiting reply. For the other statuses the reply status decides, and values outside
        // 0 and 1, as in {2, 5}, fall to "support replied".
        const Row rows[] = {
            { 1, 1, MelvoraTicketChip::closed },
            { 1, 0, MelvoraTicketChip::closed },
            { 0, 1, MelvoraTicketChip::awaitingReply },
            { 0, 0, MelvoraTicketChip::supportReplied },
            { 2, 5, MelvoraTicketChip::supportReplied },
        };
        for (const Row &row : rows) {
            MelvoraTicket ticket;
            ticket.status = row.status;
            ticket.replyStatus = row.replyStatus;
            EXPECT_EQ(melvoraTicketChip(ticket), row.chip) << row.status << "/" << row.replyStatus;
        }
        // With no title set the id stands in, so 42 gives "Ticket #42".
        MelvoraTicket untitled;
        untitled.id = 42;
        EXPECT_EQ(melvoraTicketTitle(untitled), u"Ticket #42"_s);
        // A time of 0 means there is none and gives empty text, not a date in 1970.
        EXPECT_EQ(melvoraTicketDate(0), QString());
        EXPECT_EQ(melvoraTicketMessageTime(0), QString());
    }

    TEST(MelvoraTicketsPageTest, signedOutShowsNotSignedIn)
    {
        // No signIn() on this rig, so the page is opened without an account and has to say so
        // instead of listing tickets.
        SupportViewsRig rig;
        melvoraOpen<MelvoraTicketsPage>(rig.kit, rig.home);
        auto *page = rig.shown<MelvoraTicketsPage>(u"melvoraTicketsPage"_s);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(TestWait::until([&] { return page->message() == u"Not signed in"_s; }));
    }

    TEST(MelvoraTicketsPageTest, listReplyAndCloseFlow)
    {
        SupportViewsRig rig;
        ASSERT_TRUE(rig.signIn());
        melvoraOpen<MelvoraTicketsPage>(rig.kit, rig.home);
        auto *page = rig.shown<MelvoraTicketsPage>(u"melvoraTicketsPage"_s);
        ASSERT_NE(page, nullptr);
        // Both conditions are needed: a page that is not loading may still have no tickets, and
        // the label checks below need the two rows.
        ASSERT_TRUE(TestWait::until([&] { return !page->isLoading() && page->tickets().size() == 2; }));
        QStringList chips;
        QStringList titles;
        for (auto *label : page->findChildren<QLabel *>(u"ticketStatusChip"_s))
            chips.append(label->text());
        for (auto *label : page->findChildren<QLabel *>(u"ticketTitleLabel"_s))
            titles.append(label->text());
        // The lists are compared in order, so this fixes the order of the rows as well as their
        // texts: the open ticket comes first. Ticket 101 has no title and shows its number
        // instead.
        EXPECT_EQ(chips, QStringList({ u"Support replied"_s, u"Closed"_s }));
        EXPECT_EQ(titles, QStringList({ u"Cannot reach the Tokyo line"_s, u"Ticket #101"_s }));

        // The open ticket's conversation.
        QWidget *row = nullptr;
        // The row is picked by its ticketId property and not by position. A widget without the
        // property reads as 0 and cannot match 102, the ticket that is still open.
        for (QWidget *candidate : page->findChildren<QWidget *>(u"ticketRow"_s))
            if (candidate->property("ticketId").toLongLong() == 102)
                row = candidate;
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton);
        auto *detail = rig.shown<MelvoraTicketDetailPage>(u"melvoraTicketDetailPage"_s);
        ASSERT_NE(detail, nullptr);
        // The page opens before its ticket is there, so title and messages are read only once
        // loading has ended and a ticket is held.
        ASSERT_TRUE(TestWait::until([&] { return !detail->isLoading() && detail->ticket(); }));
        EXPECT_EQ(detail->title(), u"Cannot reach the Tokyo line"_s);
        // Two messages to begin with; the reply sent further down makes it three.
        EXPECT_EQ(detail->findChildren<QLabel *>(u"ticketMessageLabel"_s).size(), 2);

        // Blank text is not sent.
        detail->replyField()->setText(u"   "_s);
        // Three spaces count as blank, so the request count for the reply path stays at 0 even
        // though send() was called.
        runTask(detail->send());
        EXPECT_EQ(rig.panel.requestCount(u"/user/ticket/reply"_s), 0);

        // A failed send keeps the text and says why.
        rig.panel.setTicketRepliesFailing(true);
        // The tags in the text matter later: the same text has to come back in the conversation
        // with its tags visible.
        detail->replyField()->setText(u"Still failing <b>here</b>"_s);
        runTask(detail->send());
        EXPECT_EQ(detail->replyField()->text(), u"Still failing <b>here</b>"_s);
        EXPECT_TRUE(rig.toasted(u"Replies are paused"_s));
        rig.panel.setTicketRepliesFailing(false);
        // Sent again without retyping, which works only because the failed attempt left the text
        // in the field. Success is what clears it.
        runTask(detail->send());
        EXPECT_TRUE(detail->replyField()->text().isEmpty());
        ASSERT_TRUE(TestWait::until([&] { return detail->ticket() && detail->ticket()->messages.size() == 3; }));
        // Shown as written, never as markup.
        EXPECT_TRUE(TestWait::until([&] {
            // Comparing the text alone would not be enough: QLabel::text() returns the raw string
            // even when the label renders the tags as bold. The format must be PlainText too.
            for (QLabel *label : detail->findChildren<QLabel *>(u"ticketMessageLabel"_s))
                if (label->text() == u"Still failing <b>here</b>"_s && label->textFormat() == Qt::PlainText)
                    return true;
            return false;
        }));

        // Cancel changes nothing and calls nothing; confirming closes it.
        QTest::mouseClick(rig.shown<QAbstractButton>(u"closeTicketButton"_s), Qt::LeftButton);
        // The first round is cancelled. Waiting until the dialog is gone keeps the second round
        // from finding the buttons of the old one.
        QTest::mouseClick(rig.shown<QAbstractButton>(u"cancelCloseTicketButton"_s), Qt::LeftButton);
        EXPECT_TRUE(TestWait::until(
            [&] { return rig.window.findChild<material::Dialog *>(u"closeTicketDialog"_s) == nullptr; }));
        EXPECT_EQ(rig.panel.requestCount(u"/user/ticket/close"_s), 0);
        QTest::mouseClick(rig.shown<QAbstractButton>(u"closeTicketButton"_s), Qt::LeftButton);
        QTest::mouseClick(rig.shown<QAbstractButton>(u"confirmCloseTicketButton"_s), Qt::LeftButton);
        // The closed bar marks the end of the close call, so the count read after it covers the
        // whole exchange: one request, from the confirmed round only.
        ASSERT_NE(rig.shown(u"ticketClosedBar"_s), nullptr);
        EXPECT_EQ(rig.panel.requestCount(u"/user/ticket/close"_s), 1);

        // Back on the list the status has changed.
        rig.stack->pop();
        // The same list page is still under the detail page and must update without being opened
        // again. Hidden chips are left out, so a label that is no longer shown but still a child
        // of the page cannot add a third entry.
        EXPECT_TRUE(TestWait::until([&] {
            QStringList now;
            for (auto *label : page->findChildren<QLabel *>(u"ticketStatusChip"_s))
                if (label->isVisible())
                    now.append(label->text());
            return now == QStringList({ u"Closed"_s, u"Closed"_s });
        }));
    }

    // The live chat, on a scripted web view.

    class FakeCsWebView final : public MelvoraCsWebView
    {
    public:
        // The widget belongs to the given parent and is not deleted here, so this pointer is good
        // only as long as that parent lives.
        explicit FakeCsWebView(QWidget *parent)
            : m_widget(new QWidget(parent))
        {
        }
        QWidget *widget() const override { return m_widget; }
        // Loading records the address and makes it current at once, but reports nothing back. A
        // test decides how the load goes by calling onPageFinished, onResourceError or onMessage
        // itself; if it calls none, the load hangs.
        void load(const QUrl &page) override
        {
            loads.append(page);
            current = page;
        }
        QUrl currentUrl() const override { return current; }

        // Each address asked for, in order. Its size tells whether the panel moved to another host
        // or reloaded.
        QList<QUrl> loads;
        // Open to the tests so they can put the view on another page without a load; the panel
        // sees the change through currentUrl().
        QUrl current;

    private:
        QWidget *m_widget;
    };

    class MelvoraCsPanelTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            AppLocalizations::load(Locale(u"en"_s));
            window.resize(800, 600);
        }

        // The callbacks capture the fixture and write into its members, so whatever is built from
        // them has to be gone before the fixture is. The tests keep panels, pages and stacks as
        // locals for that reason.
        std::shared_ptr<MelvoraCsServices> makeServices()
        {
            return std::make_shared<MelvoraCsServices>(MelvoraCsServices {
                .container = container,
                .clock = clock,
                .links = links,
                .candidates = [this] { return candidates; },
                .email = [] { return u"demo+1@melvora.example"_s; },
                .appVersion = u"1.2.0+45"_s,
                .makeWebView = [this](QWidget *parent) -> tl::expected<std::unique_ptr<MelvoraCsWebView>, QString> {
                    // Read when a panel asks for its view, so a test that wants the failure must
                    // clear the flag before it builds the panel.
                    if (!webViewWorks)
                        return tl::unexpected(u"no engine"_s);
                    // The panel takes ownership of the view. The list keeps only a plain pointer,
                    // which is valid no longer than the panel that owns the view.
                    auto view = std::make_unique<FakeCsWebView>(parent);
                    views.append(view.get());
                    return view;
                },
                .showFeedbackSheet = [this](QWidget *) { ++feedbackSheets; },
                .destroyAlive = [this] { alive.destroy(); },
                .notify = [this](const QString &text) { notified.append(text); },
                .log = [this](const QString &text, LogLevel) { logged.append(text); },
                .isTrustedHost = [](const QString &host) { return isMelvoraTrustedRemoteHost(host); },
            });
        }

        // The services and the alive notifier share this one clock, so a single advance moves load
        // timeouts, the settle delay and the keep-alive time together.
        FakeClock clock;
        StateServices stateServices;
        StateContainer container { stateServices };
        // Starts out on the token "tok"; following another token is what counts as a change of
        // account.
        CsAliveNotifier alive { container, clock, u"tok"_s };
        RecordingLinkOpener links;
        // The order is the order of the attempts: hosts are numbered from 0, and a failure moves
        // on to the next one.
        QStringList candidates { u"https://cs.melvora.com/cs.html"_s, u"https://cs2.melvora.com/cs.html"_s,
            u"https://cs3.melvora.com/cs.html"_s };
        bool webViewWorks = true;
        QList<FakeCsWebView *> views;
        QStringList notified;
        QStringList logged;
        int feedbackSheets = 0;
        // Declared last and so destroyed first: widgets still parented to it go while the clock,
        // the container and the records are all still there.
        QWidget window;
    };

    TEST_F(MelvoraCsPanelTest, chatAddressEncodesThePlusOfTheVersion)
    {
        // The index 3 is past the end of a list of one, yet that one address is used. Its own
        // query, old=1, is replaced. In a form-style query a bare plus reads as a space, so the
        // space in the address becomes "+" and the real plus becomes %2B.
        const QUrl url = melvoraCsUri(
            { u"https://cs.melvora.com/cs.html?old=1"_s }, 3, true, u"a b+c@melvora.example"_s, u"1.2.0+45"_s);
        EXPECT_EQ(url.toString(QUrl::FullyEncoded),
            u"https://cs.melvora.com/cs.html?embed=1&email=a+b%2Bc%40melvora.example&app_version=1.2.0%2B45"_s);
        // An index of -1 also ends at the single address. With no email the parameter is left out
        // altogether instead of being sent empty.
        const QUrl signedOut = melvoraCsUri({ u"https://cs.melvora.com/cs.html"_s }, -1, false, QString(), u"1.2.0"_s);
        EXPECT_EQ(signedOut.query(QUrl::FullyEncoded), u"embed=0&app_version=1.2.0"_s);
    }

    TEST_F(MelvoraCsPanelTest, twoHangingCandidatesThenTheThirdLoads)
    {
        MelvoraCsPanel panel(makeServices(), &window);
        // Building the panel is enough to create the view and start the first load; nothing has to
        // be shown.
        ASSERT_EQ(views.size(), 1);
        FakeCsWebView *view = views.first();
        EXPECT_TRUE(panel.isLoading());
        // Each attempt has 10 seconds. At 10 s host 0 gives way to host 1, at 20 s host 1 gives
        // way to host 2, which makes three loads on the same view and two logged failures.
        clock.advance(10s);
        clock.advance(10s);
        ASSERT_EQ(view->loads.size(), 3);
        EXPECT_EQ(view->loads.last().host(), u"cs3.melvora.com"_s);
        ASSERT_EQ(logged.size(), 2);
        EXPECT_TRUE(logged.at(0).startsWith(u"[cs] host#0 载入失败(timeout)"_s));
        EXPECT_TRUE(logged.at(1).startsWith(u"[cs] host#1 "_s));
        // A finished page does not end loading right away; the panel lets it settle for 300 ms
        // first, and only then counts it as loaded.
        view->onPageFinished(view->current);
        clock.advance(300ms);
        EXPECT_FALSE(panel.isLoading());
        EXPECT_FALSE(panel.allFailed());
        // Errors after the page loaded are ignored.
        view->onResourceError({ -105, u"gone"_s, view->current });
        EXPECT_EQ(view->loads.size(), 3);
    }

    TEST_F(MelvoraCsPanelTest, errorAfterFinishingMovesOnButOtherHostsDoNotCount)
    {
        MelvoraCsPanel panel(makeServices(), &window);
        FakeCsWebView *view = views.first();
        // Two errors that must not cost the attempt: one from another host, such as a font the
        // page pulls in, and the cancelled code, even though it names the current page.
        view->onResourceError({ -105, u"other"_s, QUrl(u"https://fonts.example.com/a.woff"_s) });
        view->onResourceError({ MelvoraCsWebView::cancelledLoadCode, u"cancelled"_s, view->current });
        EXPECT_EQ(view->loads.size(), 1);
        view->onPageFinished(view->current);
        clock.advance(100ms);
        // Only 100 ms of the 300 ms settle time have passed, so the page is not yet counted as
        // loaded and an error on it still moves on to host 1.
        view->onResourceError({ -6, u"refused"_s, view->current });
        ASSERT_EQ(view->loads.size(), 2);
        EXPECT_EQ(panel.hostIndex(), 1);
        EXPECT_TRUE(logged.last().contains(u"error -6 refused"_s));
        // The older attempt's settle never ends the new one.
        clock.advance(300ms);
        // The old settle was due 300 ms after the finish, which is 200 ms into the new attempt.
        // The clock has now gone past that point, and the second host must still be loading.
        EXPECT_TRUE(panel.isLoading());
    }

    TEST_F(MelvoraCsPanelTest, allFailedViewReloadsAndOpensTheBrowser)
    {
        MelvoraCsPanel panel(makeServices(), &window);
        FakeCsWebView *view = views.first();
        // One timeout for each of the three candidates, 30 seconds in all, leaves nothing to try.
        for (int i = 0; i < 3; ++i)
            clock.advance(10s);
        EXPECT_TRUE(panel.allFailed());
        window.show();
        auto *browser = panel.findChild<QAbstractButton *>(u"csOpenInBrowserButton"_s);
        ASSERT_NE(browser, nullptr);
        QTest::mouseClick(browser, Qt::LeftButton);
        ASSERT_EQ(links.opened.size(), 1);
        // The browser gets the first candidate again, not the last one that failed, and embed=0
        // because the page no longer sits inside the app.
        EXPECT_EQ(links.opened.first().host(), u"cs.melvora.com"_s);
        EXPECT_EQ(QUrlQuery(links.opened.first()).queryItemValue(u"embed"_s), u"0"_s);
        // The opener now reports failure. The user must be told, as otherwise the button would
        // seem to do nothing.
        links.succeeds = false;
        QTest::mouseClick(browser, Qt::LeftButton);
        EXPECT_EQ(notified, QStringList({ AppLocalizations::current().mvCannotOpenSupportManually() }));
        // A reload starts over at host 0 on the same view, so the load count goes from 3 to 4.
        QTest::mouseClick(panel.findChild<QAbstractButton *>(u"csReloadButton"_s), Qt::LeftButton);
        EXPECT_TRUE(panel.isLoading());
        EXPECT_EQ(panel.hostIndex(), 0);
        EXPECT_EQ(view->loads.size(), 4);
        // The reload tick restarts a live panel too.
        clock.advance(10s);
        // Ten more seconds have moved the panel on to host 1, so an index of 0 afterwards shows
        // that the tick really restarted it.
        container.notifier(melvoraCsReloadTickProvider).raise();
        EXPECT_EQ(panel.hostIndex(), 0);
    }

    TEST_F(MelvoraCsPanelTest, channelActsOnlyForTheServicesHttpsPages)
    {
        MelvoraCsPanel panel(makeServices(), &window);
        FakeCsWebView *view = views.first();
        // A message is judged by the page the view is on when it arrives. The test moves the view
        // by hand to a foreign host, then to the right host over plain http; both are refused, and
        // the refusal is logged.
        view->current = QUrl(u"https://evil.example.com/cs.html"_s);
        view->onMessage(u"open:https://melvora.com/help"_s);
        view->onMessage(u"feedback"_s);
        view->current = QUrl(u"http://cs.melvora.com/cs.html"_s);
        view->onMessage(u"feedback"_s);
        EXPECT_TRUE(links.opened.isEmpty());
        EXPECT_EQ(feedbackSheets, 0);
        EXPECT_TRUE(logged.last().contains(u"untrusted"_s));

        view->current = QUrl(u"https://cs.melvora.com/cs.html"_s);
        // The page itself is accepted now, so the address inside the message is what gets refused:
        // neither http nor javascript may be opened.
        view->onMessage(u"open:http://melvora.com/help"_s);
        view->onMessage(u"open:javascript:alert(1)"_s);
        EXPECT_TRUE(links.opened.isEmpty());
        // Schemes do not depend on case, so HTTPS has to pass where http did not.
        view->onMessage(u"open:HTTPS://melvora.com/help"_s);
        EXPECT_EQ(links.opened.size(), 1);
        view->onMessage(u"feedback"_s);
        EXPECT_EQ(feedbackSheets, 1);
        // The chat overlay is opened first so that "close" has something to close and the change
        // to none can be seen.
        container.notifier(contentOverlayProvider).open(ContentOverlay::csPanel);
        view->onMessage(u"close"_s);
        EXPECT_EQ(container.read(contentOverlayProvider), ContentOverlay::none);
    }

    TEST_F(MelvoraCsPanelTest, withoutAWebViewOffersTheBrowser)
    {
        // Must come before the panel is built, since the constructor already asks for the view.
        webViewWorks = false;
        container.notifier(currentPageLabelProvider).toPage(PageLabel::support);
        // The chat counts as alive once the support page is current. This is checked first, so
        // that the later drop can only come from the panel that failed to get a web view.
        ASSERT_TRUE(alive.isAlive());
        MelvoraCsPanel panel(makeServices(), &window);
        EXPECT_FALSE(panel.hasWebView());
        EXPECT_TRUE(TestWait::until([&] { return !alive.isAlive(); }));
    }

    TEST_F(MelvoraCsPanelTest, supportPageKeepsTheSamePanelWithinFifteenMinutes)
    {
        container.notifier(currentPageLabelProvider).toPage(PageLabel::support);
        MelvoraSupportPage page(makeServices(), &window);
        // A QPointer turns null when the panel is deleted, which lets the test see the drop
        // without touching a dead object.
        QPointer<MelvoraCsPanel> first = page.panel();
        ASSERT_TRUE(first);
        // The load has to be finished before the clock jumps. Otherwise the 14 minutes would run
        // into the 10-second timeout, and extra loads would spoil the count below.
        views.first()->onPageFinished(views.first()->current);
        clock.advance(300ms);
        ASSERT_FALSE(first->isLoading());
        container.notifier(currentPageLabelProvider).toPage(PageLabel::dashboard);
        // One minute under the limit, so coming back finds the same panel, with no second view and
        // no second load.
        clock.advance(14min);
        container.notifier(currentPageLabelProvider).toPage(PageLabel::support);
        EXPECT_EQ(page.panel(), first.data());
        EXPECT_EQ(views.size(), 1);
        EXPECT_EQ(views.first()->loads.size(), 1);
        container.notifier(currentPageLabelProvider).toPage(PageLabel::dashboard);
        // A token change drops it at once.
        alive.followToken(u"other"_s);
        // From here on the first entry in views may point to a deleted view, so only the size of
        // the list is used. Returning to the page builds a second panel and with it a second view.
        EXPECT_TRUE(TestWait::until([&] { return !first; }));
        container.notifier(currentPageLabelProvider).toPage(PageLabel::support);
        EXPECT_NE(page.panel(), nullptr);
        EXPECT_EQ(views.size(), 2);
    }

    TEST_F(MelvoraCsPanelTest, supportPageIsAShellDestinationWithItsReloadAndNoWayBack)
    {
        container.notifier(currentPageLabelProvider).toPage(PageLabel::support);
        material::PageStack stack(&window);
        stack.resize(window.size());
        auto *page = new MelvoraSupportPage(makeServices());
        stack.push(page, material::PageTransition::none);
        window.show();
        ASSERT_TRUE(TestWait::until([&] { return page->isVisible(); }));
        auto *scaffold = page->findChild<CommonScaffold *>();
        ASSERT_NE(scaffold, nullptr);
        EXPECT_EQ(scaffold->title(), u"Live chat"_s);
        // Nothing to go back to: no back arrow, of the scaffold or of the service's app bar.
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
            if (button->isVisible()) {
                EXPECT_FALSE(button->objectName().contains(u"Back"_s)) << button->objectName().toStdString();
            }
        }
        auto *reload = page->findChild<QAbstractButton *>(u"csPageReloadButton"_s);
        ASSERT_NE(reload, nullptr);
        EXPECT_TRUE(reload->isVisible());
        EXPECT_EQ(reload->toolTip(), u"Reload"_s);
        ASSERT_EQ(views.size(), 1);
        // Counted just before the click, so the check does not depend on how many loads opening
        // the page took.
        const qsizetype loads = views.first()->loads.size();
        reload->click();
        EXPECT_EQ(views.first()->loads.size(), loads + 1);
    }

    // The tour.

    TEST(MelvoraTourTest, placement)
    {
        struct Row
        {
            QSizeF screen;
            QRectF target;
            MelvoraTourPlacement expected;
        };
        // Each expected value is width, left and top. In the first row the bubble goes beside the
        // target: 220 + 16 gives a left of 236. In the second the screen is narrow and the target
        // touches its lower edge, so the bubble sits above it, 16 from the left. In the last the
        // centre 500 less half of 320 gives 340, and 300 + 16 gives 316.
        const Row rows[] = {
            { { 1000, 700 }, QRectF(QPointF(20, 100), QPointF(220, 140)), { 320, 236, 50 } },
            { { 400, 800 }, QRectF(QPointF(0, 740), QPointF(100, 800)), { 320, 16, 544 } },
            // A wide target: centred below it.
            { { 1000, 700 }, QRectF(QPointF(200, 100), QPointF(800, 300)), { 320, 340, 316 } },
        };
        for (const Row &row : rows)
            EXPECT_EQ(melvoraTourPlacement(row.screen, row.target), row.expected);
    }

    class MelvoraTourWindowTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            AppLocalizations::load(Locale(u"en"_s));
            window.resize(1000, 700);
            // The tour finds its anchors by object name, so these names, here and on the two rows
            // below, are what gives it three steps.
            circle = new QPushButton(u"circle"_s, &window);
            circle->setObjectName(u"connectCircle"_s);
            circle->setGeometry(400, 300, 200, 200);
            connect = 0;
            // Counts the clicks that get through to the circle; under the tour there must be none.
            QObject::connect(circle, &QPushButton::clicked, circle, [this] { ++connect; });
            for (const QString &name : { u"proxiesNavRow"_s, u"toolsNavRow"_s }) {
                auto *row = new QWidget(&window);
                row->setObjectName(name);
                row->setGeometry(10, name == u"proxiesNavRow"_s ? 100 : 200, 200, 40);
            }
            // Shown before a tour starts, because an anchor that is hidden has no lit hole.
            window.show();
        }

        QWidget window;
        QPushButton *circle = nullptr;
        int connect = 0;
    };

    TEST_F(MelvoraTourWindowTest, stepsFollowTheAnchorsAndClicksAreAbsorbed)
    {
        MelvoraTourLayer *layer = startMelvoraTour(&window);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->stepCount(), 3);
        auto *badge = layer->findChild<QLabel *>(u"tourStepBadge"_s);
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->text(), u"Step 1 of 3"_s);
        // The hole is the anchor with 6 pixels added on each side: 400 - 6 = 394, 300 - 6 = 294
        // and 200 + 12 = 212.
        EXPECT_EQ(layer->target(), QRectF(394, 294, 212, 212));
        // The lit circle does not take the click.
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(500, 400));
        // The point 500, 400 is the middle of the circle. Neither a click given to the window nor
        // one given to the layer may raise the count.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(500, 400));
        EXPECT_EQ(connect, 0);
        auto *skip = layer->findChild<QAbstractButton *>(u"tourSkipButton"_s);
        auto *next = layer->findChild<QAbstractButton *>(u"tourNextButton"_s);
        // Two clicks lead from step 1 to step 3. The last step has nothing left to skip, so that
        // button goes and the other one changes its text.
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(badge->text(), u"Step 3 of 3"_s);
        EXPECT_FALSE(skip->isVisible());
        EXPECT_EQ(next->text(), u"Get started"_s);
        // Finishing the tour deletes the layer, though not necessarily within the click, so the
        // test waits on a guarded pointer.
        const QPointer<MelvoraTourLayer> guard(layer);
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_TRUE(TestWait::until([&] { return !guard; }));
    }

    // The lit hole follows its anchor while the page under the layer still
    // lays out: the anchor or a widget around it moves, resizes or hides.
    TEST_F(MelvoraTourWindowTest, theLitHoleFollowsItsAnchorWhileThePageLaysOut)
    {
        // A parent between the window and the circle makes it possible to move the anchor without
        // touching the anchor itself.
        auto *column = new QWidget(&window);
        column->setGeometry(0, 0, 1000, 700);
        circle->setParent(column);
        // setParent() hides a widget and resets its position, so the geometry is set again here
        // and show() is called below. The column starts at 0, 0, so the coordinates stay those of
        // the window.
        circle->setGeometry(400, 300, 200, 200);
        column->show();
        circle->show();
        MelvoraTourLayer *layer = startMelvoraTour(&window);
        ASSERT_NE(layer, nullptr);
        ASSERT_EQ(layer->target(), QRectF(394, 294, 212, 212));
        struct Change
        {
            const char *what;
            std::function<void()> apply;
            QRectF target;
        };
        // The changes build on each other, so their order matters. Moving to 420 gives 420 - 6 =
        // 414, shrinking to 120 gives 120 + 12 = 132, and moving the column up by 100 takes 414 to
        // 314. Showing the circle again has to bring back exactly that last hole.
        const Change changes[] = {
            { "the anchor moves", [&] { circle->move(400, 420); }, QRectF(394, 414, 212, 212) },
            { "the anchor shrinks", [&] { circle->resize(120, 120); }, QRectF(394, 414, 132, 132) },
            { "the column around it moves", [&] { column->move(0, -100); }, QRectF(394, 314, 132, 132) },
            { "the anchor hides", [&] { circle->hide(); }, QRectF() },
            { "the anchor comes back", [&] { circle->show(); }, QRectF(394, 314, 132, 132) },
        };
        for (const Change &change : changes) {
            change.apply();
            EXPECT_TRUE(TestWait::until([&] { return layer->target() == change.target; }))
                << change.what << ": the hole is at " << layer->target().x() << "," << layer->target().y();
            const QRect bubble = layer->bubble()->geometry();
            // With the anchor hidden the target is empty and there is nothing to cover; in the
            // other cases the bubble must have moved along and stayed clear of the hole.
            if (!change.target.isEmpty()) {
                EXPECT_FALSE(bubble.intersects(change.target.toRect())) << change.what << ": the bubble covers it";
            }
        }
    }

    TEST_F(MelvoraTourWindowTest, theBubbleHoldsItsWholeTextsAndFadesInWhileRising)
    {
        // The longest texts: Russian, on the step of a side-bar entry.
        AppLocalizations::load(Locale(u"ru"_s));
        // Started after the language change, since the bubble takes its texts from what is loaded.
        MelvoraTourLayer *layer = startMelvoraTour(&window);
        ASSERT_NE(layer, nullptr);
        auto *next = layer->findChild<QAbstractButton *>(u"tourNextButton"_s);
        QTest::mouseClick(next, Qt::LeftButton);
        // On its way in: faded and below its place.
        EXPECT_LT(layer->entrance(), 1.0);
        // Read straight after the click, before the event loop can carry the entrance further. Y
        // grows downwards, so a larger value than at the end means the bubble began lower and
        // rose.
        const int risingTop = layer->bubble()->y();
        ASSERT_TRUE(TestWait::until([&] { return layer->entrance() == 1.0; }));
        EXPECT_GT(risingTop, layer->bubble()->y());
        QWidget *bubble = layer->bubble();
        for (const char *name : { "tourStepBadge", "tourTitleLabel", "tourBodyLabel" }) {
            auto *label = bubble->findChild<QLabel *>(QString::fromLatin1(name));
            ASSERT_NE(label, nullptr) << name;
            // heightForWidth() is the height the wrapped text needs at the width the label got;
            // anything less would cut lines off.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name << " is cut";
            EXPECT_LE(label->geometry().bottom(), bubble->height()) << name << " runs out of the bubble";
        }
        EXPECT_LE(next->geometry().bottom(), bubble->height());
        // The loaded texts outlive the test, so English is put back for whatever runs next.
        AppLocalizations::load(Locale(u"en"_s));
    }

    TEST_F(MelvoraTourWindowTest, theGlowIsSoftAndTheShadowFollowsTheBox)
    {
        MelvoraTourLayer *layer = startMelvoraTour(&window);
        ASSERT_NE(layer, nullptr);
        // Pixels are compared below, and a bubble that is still fading in would give in-between
        // colours.
        ASSERT_TRUE(TestWait::until([&] { return layer->entrance() == 1.0; }));
        const QImage shot = window.grab().toImage();
        const QRect target = layer->target().toRect();
        const QRect bubble = layer->bubble()->geometry();
        // A point in the lower right corner, away from the hole and the bubble, serves as the
        // reference for the plain dimmed page.
        const QColor scrim = shot.pixelColor(990, 690);
        // The sharp ring is 2 wide and the glow's stroke 8: only a blur reaches
        // 10 pixels out.
        EXPECT_NE(shot.pixelColor(target.left() - 10, target.center().y()), scrim);
        // Under the middle of the box, where no text or button is, there is shadow.
        const QColor under = shot.pixelColor(bubble.center().x(), bubble.bottom() + 6);
        EXPECT_LT(under.lightness(), scrim.lightness());
    }

    TEST_F(MelvoraTourWindowTest, theTourWaitsUntilNoDialogIsOpen)
    {
        // A fresh directory, so no earlier run can have left the "seen" flag. It is declared
        // before the preferences and so is removed after them.
        QTemporaryDir dir;
        Preferences preferences(dir.filePath(u"prefs.json"_s));
        auto *dialog = new CommonDialog(u"TUN authorization failed"_s, new QLabel(u"Re-authorize?"_s));
        // The probe keeps the task pending while the test goes on; awaiting it here would block,
        // as it ends only when the dialog closes.
        TaskProbe<QVariant> asking(showCommonDialog(&window, dialog));
        ASSERT_TRUE(TestWait::until([&] { return dialog->isOpen(); }));
        TaskProbe<void> offering(maybeStartMelvoraTour(preferences, &window));
        // The flag is stored before the tour appears. Waiting for it proves that the offer has
        // begun and is held up by the dialog; without that, finding no layer could just mean that
        // nothing had run yet.
        ASSERT_TRUE(TestWait::until([&] { return preferences.getBool(u"mv_tour_v1"_s) == true; }));
        EXPECT_EQ(window.findChild<MelvoraTourLayer *>(), nullptr);
        dialog->dismiss();
        ASSERT_TRUE(asking.wait());
        // Closing the dialog releases both tasks in turn. Once the offer has ended the layer must
        // exist, with no further call needed.
        ASSERT_TRUE(offering.wait());
        EXPECT_NE(window.findChild<MelvoraTourLayer *>(), nullptr);
    }

    TEST_F(MelvoraTourWindowTest, offeredOnce)
    {
        QTemporaryDir dir;
        Preferences preferences(dir.filePath(u"prefs.json"_s));
        runTask(maybeStartMelvoraTour(preferences, &window));
        auto *layer = window.findChild<MelvoraTourLayer *>();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(preferences.getBool(u"mv_tour_v1"_s), true);
        layer->skip();
        EXPECT_TRUE(TestWait::until([&] { return window.findChild<MelvoraTourLayer *>() == nullptr; }));
        // The second offer finds the stored flag and returns without a layer, although the first
        // tour was skipped and not finished.
        runTask(maybeStartMelvoraTour(preferences, &window));
        EXPECT_EQ(window.findChild<MelvoraTourLayer *>(), nullptr);
        // The tip has its own flag: having seen the tour does not mark it as seen.
        EXPECT_FALSE(melvoraTipSeen(preferences));
        markMelvoraTipSeen(preferences);
        EXPECT_TRUE(melvoraTipSeen(preferences));
    }

    // Banners.

    class MelvoraBannerViewsTest : public testing::Test
    {
    protected:
        void SetUp() override { AppLocalizations::load(Locale(u"en"_s)); }

        // The order of these members matters. The file path needs the directory, the config and
        // the dismissals need the preferences, and the kit is built from all of them, so it comes
        // after them and is destroyed before them.
        QTemporaryDir dir;
        Preferences preferences { dir.filePath(u"prefs.json"_s) };
        NoRemotePanelHosts panelHosts;
        MelvoraRemoteConfig config { { .preferences = preferences, .panelHosts = panelHosts } };
        MelvoraBannerDismissals dismissals { preferences };
        MelvoraUpdateVersion updateVersion;
        SupportViewsRig rig;
        // The callbacks left empty are not needed by most of these tests; a test that triggers one
        // fills it in before it builds its banner.
        MelvoraSupportKit kit {
            .service = rig.kit,
            .config = config,
            .preferences = preferences,
            .dismissals = dismissals,
            .updateVersion = updateVersion,
            .onboarding = {},
            .goToShop = {},
            .manualCheckUpdate = [this] { ++updateChecks; },
            .updateSubscription = {},
            .guideIfNoPlan = {},
            .showFeedbackSheet = {},
            .cs = {},
        };
        int updateChecks = 0;
    };

    TEST_F(MelvoraBannerViewsTest, untilBoundaryAndGotIt)
    {
        // The banner runs until 1000001. One second earlier it shows, and at that very second it
        // is gone, so the bound itself is already outside.
        rig.clock.setNow(QDateTime::fromSecsSinceEpoch(1'000'000));
        runTask(config.applyRemote(Json::parse(
            R"({"seq": 1, "banner": {"id": "b1", "level": "warn", "text": "Maintenance", "action": "update_app", "until": 1000001}})")));
        MelvoraRemoteBanner banner(kit);
        EXPECT_EQ(banner.shownId(), u"b1"_s);
        auto *action = banner.findChild<QAbstractButton *>(u"remoteBannerActionButton"_s);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), u"Update now"_s);
        rig.clock.setNow(QDateTime::fromSecsSinceEpoch(1'000'001));
        // The test changes the time and then asks for a rebuild, which compares the end time with
        // the clock again.
        banner.rebuild();
        EXPECT_TRUE(banner.shownId().isEmpty());

        rig.clock.setNow(QDateTime::fromSecsSinceEpoch(1'000'000));
        banner.rebuild();
        banner.show();
        // The button found before the two rebuilds is clicked here, so a rebuild has to keep its
        // widgets instead of replacing them.
        QTest::mouseClick(action, Qt::LeftButton);
        EXPECT_EQ(updateChecks, 1);
        EXPECT_EQ(banner.shownId(), u"b1"_s);
        // Running the action left the banner in place; this button is what hides it, and it
        // records the id in the dismissals as well.
        QTest::mouseClick(banner.findChild<QAbstractButton *>(u"remoteBannerGotItButton"_s), Qt::LeftButton);
        EXPECT_TRUE(banner.shownId().isEmpty());
        EXPECT_TRUE(dismissals.contains(u"b1"_s));
    }

    TEST_F(MelvoraBannerViewsTest, theButtonsWrapUnderTheTextWhenTheCardIsNarrow)
    {
        runTask(config.applyRemote(Json::parse(
            R"({"seq": 1, "banner": {"id": "b2", "level": "info", "text": "Maintenance tonight from 22:00 to 23:00: lines may drop for a few minutes.", "action": "open_cs"}})")));
        MelvoraRemoteBanner banner(kit);
        banner.show();
        auto *lead = banner.findChild<QWidget *>(u"remoteBannerLead"_s);
        auto *buttons = banner.findChild<QWidget *>(u"remoteBannerButtons"_s);
        auto *text = banner.findChild<QLabel *>(u"remoteBannerTextLabel"_s);
        ASSERT_TRUE(lead && buttons && text);
        // Sets a width together with the height the banner wants at that width, then waits until
        // the inner card has really taken it. Measuring earlier would read the geometry of the
        // previous layout.
        const auto laidOutAt = [&](int width) {
            banner.resize(width, banner.heightForWidth(width));
            return TestWait::until([&] { return lead->width() > 0 && lead->parentWidget()->width() == width; });
        };
        // Wide: one row, the buttons at the far end, all of the text shown.
        ASSERT_TRUE(laidOutAt(1200));
        // The buttons start above the lower edge of the text block, so the two share a row.
        EXPECT_LT(buttons->geometry().top(), lead->geometry().bottom());
        // QRect::right() is left + width - 1, hence the extra 1: with a margin of 14 in a card of
        // 1200 the last pixel column is 1185.
        EXPECT_EQ(buttons->geometry().right(), lead->parentWidget()->width() - 14 - 1);
        EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->text()));
        // Narrow: the buttons go under the text, which wraps but is whole.
        ASSERT_TRUE(laidOutAt(420));
        // Now the buttons start at least 6 pixels below the text block and line up with the left
        // margin of 14.
        EXPECT_GE(buttons->geometry().top(), lead->geometry().bottom() + 6);
        EXPECT_EQ(buttons->geometry().left(), 14);
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        EXPECT_LE(buttons->geometry().bottom(), lead->parentWidget()->height() - 10);
        EXPECT_LE(lead->geometry().right(), lead->parentWidget()->width() - 14);
    }

    TEST_F(MelvoraBannerViewsTest, updateSubscriptionSaysHowItWent)
    {
        runTask(config.applyRemote(Json::parse(
            R"({"seq": 1, "banner": {"id": "b3", "level": "warn", "text": "Lines changed", "action": "update_sub"}})")));
        bool updates = true;
        bool guided = false;
        int guides = 0;
        // The callbacks refer to the locals above, so each case can change the outcome without
        // building a new banner. They are set before the banner is created from the kit.
        kit.updateSubscription = [&updates]() -> QCoro::Task<bool> { co_return updates; };
        kit.guideIfNoPlan = [&guided, &guides](QWidget *) {
            ++guides;
            return guided;
        };
        MelvoraRemoteBanner banner(kit);
        banner.show();
        auto *action = banner.findChild<QAbstractButton *>(u"remoteBannerActionButton"_s);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), AppLocalizations::current().mvUpdateSubShort());
        struct Case
        {
            const char *name;
            bool updates;
            bool guided;
            QStringList notices;
        };
        const AppLocalizations texts = AppLocalizations::current();
        // A successful update gives the success notice. A failed one asks the plan guide first: if
        // the guide declines, the retry notice appears, and if it takes over, there is no notice
        // at all.
        const Case cases[] = {
            { "updated", true, false, { texts.mvSubscriptionUpdated() } },
            { "failed", false, false, { texts.mvUpdateFailedRetry() } },
            { "the plan guide took over", false, true, {} },
        };
        for (const Case &c : cases) {
            rig.notified.clear();
            updates = c.updates;
            guided = c.guided;
            // In the last case the expected list is empty and matches the freshly cleared one at
            // once. The rise of this count is what proves that the click has been dealt with.
            const int guidesBefore = guides;
            QTest::mouseClick(action, Qt::LeftButton);
            EXPECT_TRUE(TestWait::until([&] {
                return rig.notified == c.notices && (c.updates || guides > guidesBefore);
            })) << c.name
                << ": " << rig.notified.join(u" | "_s).toStdString();
            // An action never dismisses the banner.
            EXPECT_EQ(banner.shownId(), u"b3"_s) << c.name;
        }
    }

    TEST_F(MelvoraBannerViewsTest, theVersionNoticesUpdateNowChecksForTheUpdate)
    {
        MelvoraUpdateBanner banner(kit);
        // Set after the banner was built, so the notice has to pick the new version up by itself.
        updateVersion.setState(u"v2.0.0"_s);
        banner.show();
        QTest::mouseClick(banner.findChild<QAbstractButton *>(u"updateBannerNowButton"_s), Qt::LeftButton);
        EXPECT_EQ(updateChecks, 1);
        // Starting the check does not take the notice away.
        EXPECT_EQ(banner.shownTag(), u"v2.0.0"_s);
    }

    TEST_F(MelvoraBannerViewsTest, laterHidesTheVersionForThisRun)
    {
        MelvoraUpdateBanner banner(kit);
        EXPECT_TRUE(banner.shownTag().isEmpty());
        updateVersion.setState(u"v2.0.0"_s);
        EXPECT_EQ(banner.shownTag(), u"v2.0.0"_s);
        banner.show();
        QTest::mouseClick(banner.findChild<QAbstractButton *>(u"updateBannerLaterButton"_s), Qt::LeftButton);
        EXPECT_TRUE(banner.shownTag().isEmpty());
        // "Later" holds for the one version it was pressed on: v2.0.0 stays hidden, but the newer
        // v2.1.0 shows again.
        updateVersion.setState(u"v2.1.0"_s);
        EXPECT_EQ(banner.shownTag(), u"v2.1.0"_s);
    }
}

namespace
{
    TEST(MelvoraOnboardingSheetTest, optionsShowTheirTextsWithinTheSheet)
    {
        AppLocalizations::load(Locale(u"en"_s));
        StateServices services;
        StateContainer container { services };
        // Only the token and the trial status are answered, as the test opens the sheet and
        // presses nothing; the other callbacks stay empty.
        MelvoraOnboardingServices deps {
            .container = container,
            .flow = {
                .token = [] { return std::optional<QString>(u"t"_s); },
                .trialStatus = [](QString) -> QCoro::Task<std::optional<MelvoraTrialStatus>> {
                    // With this answer the sheet offers the free trial as its main option, which
                    // the texts below check.
                    co_return MelvoraTrialStatus { true, false };
                },
                .applyTrial = {},
                .refreshUser = {},
                .reloadStoredRoutes = {},
                .importSubscription = {},
            },
            .text = {},
            .goToShop = {},
            .notify = {},
        };
        MelvoraOnboardingSheet sheet(deps);
        sheet.resize(360, 600);
        sheet.show();
        // The trial status comes from a coroutine, so the options are not settled until the flow
        // has stopped loading.
        ASSERT_TRUE(TestWait::until([&] { return !sheet.flow().isLoading(); }));
        // Lets pending layout work run, so that the sizes below belong to the final options and
        // not to the loading state.
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.header(), AppLocalizations::current().mvTryFreeOrBuyStarter());
        EXPECT_EQ(sheet.primaryOption()->text(), AppLocalizations::current().mvActivateFreeTrialNow());
        EXPECT_EQ(sheet.primaryOption()->subtitle(), AppLocalizations::current().mvTrialSpecs());
        // More than 60 leaves room for title and subtitle together; less than 140 shows that the
        // option is not stretched over the 600 pixels of the sheet.
        EXPECT_GT(sheet.primaryOption()->height(), 60);
        EXPECT_LT(sheet.primaryOption()->height(), 140);
        EXPECT_LE(sheet.primaryOption()->width(), 360);
    }
}
