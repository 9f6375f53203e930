/*
 * Runs the proxies page's widgets against groups and profiles set in the test. A test feeds state
 * through `setGroups`, `storeProfile` or a provider, lets the widgets catch up with `settle`, then
 * reads either the widget's own state or what was recorded outside it: `h.core.calls`,
 * `selections`, `notices` and `currentGroupNames`. Delays follow `h.clock`, which a test moves by
 * hand, so a limit can be checked to the millisecond. What arrives later is polled with
 * `TestWait::until`. The last test needs no fixture: it compares the card's name layout with a
 * reference laid out by Qt itself.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QScrollBar>
#include <QTabBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include "ProxiesViewsFixture.h"
#include "RunTask.h"
#include "Wait.h"
#include "async/Completer.h"
#include "l10n/AppLocalizations.h"
#include "theme/Fonts.h"
#include "views/proxies/ProvidersOperations.h"
#include "views/proxies/ProvidersView.h"
#include "views/proxies/ProxiesListView.h"
#include "views/proxies/ProxiesSetting.h"
#include "views/proxies/ProxiesTabView.h"
#include "views/proxies/ProxyCardPainter.h"
#include "views/proxies/ProxyGridView.h"
#include "widgets/CommonCard.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

class ProxiesViewsTest : public ProxiesViewsFixture
{
protected:
    // Puts the widget in a layout that fills the fixture's window, which then becomes its parent
    // and deletes it. A widget holds one layout at a time, so a test calls this once; a test that
    // needs several views in turn has to delete the view and the layout itself.
    template <class W> W *show(W *widget)
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        settle();
        return widget;
    }
};

TEST_F(ProxiesViewsTest, TabControllerIsRecreatedOnlyWhenGroupNamesChange)
{
    setGroups({ group(u"A"_s, 3), group(u"B"_s, 3), group(u"C"_s, 3) });
    auto *tabs = show(new ProxiesTabView(services, names));
    // The generation counts how often the tabs were built, so a rebuild shows even when the tabs
    // look the same afterwards.
    EXPECT_EQ(tabs->controllerGeneration(), 1);
    EXPECT_EQ(tabs->tabBar()->count(), 3);
    EXPECT_EQ(tabs->tabBar()->currentIndex(), 0);
    // With no stored current group, the first tab becomes it.
    ASSERT_TRUE(TestWait::until([&] { return currentGroupNames.contains(u"A"_s); }));

    // A new current group from elsewhere keeps the tabs and the selected tab.
    profile.currentGroupName = u"C"_s;
    // Only the stored choice changes here, to C. The selected tab stays at 0, and the choice takes
    // effect when the tabs are next built.
    storeProfile();
    settle();
    EXPECT_EQ(tabs->controllerGeneration(), 1);
    EXPECT_EQ(tabs->tabBar()->currentIndex(), 0);

    // Members changing without a name change keep the tabs too.
    setGroups({ group(u"A"_s, 5), group(u"B"_s, 3), group(u"C"_s, 3) });
    settle();
    EXPECT_EQ(tabs->controllerGeneration(), 1);
    EXPECT_EQ(tabs->page(u"A"_s)->proxies().size(), 5);

    // New names: the tabs are made again, on the stored current group.
    setGroups({ group(u"A"_s, 3), group(u"C"_s, 3) });
    settle();
    // Removing B changes the names from A, B, C to A, C, which is what makes the tabs new. The tab
    // selected before was A at 0, but the stored group is still C, now second of two, so the index
    // becomes 1.
    EXPECT_EQ(tabs->controllerGeneration(), 2);
    EXPECT_EQ(tabs->tabBar()->count(), 2);
    EXPECT_EQ(tabs->tabBar()->currentIndex(), 1);

    // Without groups there is no tab left to select: the empty page takes over and the bar drops
    // to zero tabs.
    setGroups({});
    settle();
    EXPECT_TRUE(tabs->isEmptyShown());
    EXPECT_EQ(tabs->tabBar()->count(), 0);
}

TEST_F(ProxiesViewsTest, GroupTabsGetTheirHeightWhenGroupsArriveAfterThePageIsShown)
{
    // The page is often open before the core reports its groups (a slow
    // start, a profile switch, an emptied and refilled profile).
    struct Case
    {
        const char *what;
        // The first step is set before the view exists, the others after it is on screen. In the
        // second case the view therefore starts with tabs, loses them and gets them again.
        QList<QList<Group>> steps;
    };
    const Case cases[] = {
        { "groups arrive after the page is shown", { {}, { group(u"A"_s, 3), group(u"B"_s, 3) } } },
        { "groups vanish and come back", { { group(u"A"_s, 3) }, {}, { group(u"A"_s, 3), group(u"C"_s, 3) } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setGroups(c.steps.first());
        auto *tabs = new ProxiesTabView(services, names);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(tabs);
        settle();
        // Each step settles before the next, so the view really passes through the empty state and
        // does not see only the last list.
        for (const QList<Group> &groups : c.steps.mid(1)) {
            setGroups(groups);
            settle();
        }
        QTabBar *bar = tabs->tabBar();
        ASSERT_GT(bar->count(), 0);
        // The bar gets its size in a later layout pass, so its height is polled. The size in the
        // message tells a bar that stayed flat from one that never appeared.
        ASSERT_TRUE(TestWait::until([&] { return bar->isVisible() && bar->height() >= 48; }))
            << "tab bar " << bar->width() << "x" << bar->height();
        // The bar's parent needs the height too: a parent left flat would clip a bar that has the
        // right height itself.
        EXPECT_GE(bar->parentWidget()->height(), 48);
        EXPECT_TRUE(tabs->currentPage()->isVisible());
        // The window takes only one layout, so both go before the next case builds its own.
        // Deleting a layout leaves its widgets alive, which is why the view is deleted separately.
        delete tabs;
        delete layout;
    }
}

TEST_F(ProxiesViewsTest, ShownTabIsAutoTestedHalfASecondLater)
{
    // The connection is set before the view is shown, so the first tab already appears in the
    // connected state.
    h.setConnected(true);
    setGroups({ group(u"A"_s, 4), group(u"B"_s, 2) });
    auto *tabs = show(new ProxiesTabView(services, names));
    // The first tab has become the current group before the clock moves, so the delay counted
    // below belongs to a tab that is already chosen.
    ASSERT_TRUE(TestWait::until([&] { return !currentGroupNames.isEmpty(); }));
    h.clock.advance(499ms);
    EXPECT_TRUE(h.core.calls.isEmpty());
    h.clock.advance(1ms);
    // 499 ms bring no call and one more millisecond brings four, one for each proxy of A.
    EXPECT_EQ(h.core.calls.size(), 4);
    h.clock.advance(10ms);

    EXPECT_TRUE(tabs->selectGroup(u"B"_s));
    ASSERT_TRUE(TestWait::until([&] { return currentGroupNames.contains(u"B"_s); }));
    h.clock.advance(500ms);
    // The delay runs again for the newly chosen tab. B adds its two proxies to the four calls of
    // A, which makes 6; A is not tested a second time.
    EXPECT_EQ(h.core.calls.size(), 6);
    // A name without a tab is refused with false.
    EXPECT_FALSE(tabs->selectGroup(u"gone"_s));
}

TEST_F(ProxiesViewsTest, GridPaintsOnlyTheCardsInView)
{
    setGroups({ group(u"Big"_s, 2000) });
    auto *tabs = show(new ProxiesTabView(services, names));
    ProxyGridView *grid = tabs->currentPage();
    ASSERT_NE(grid, nullptr);
    // `repaint` paints before it returns, so the count read next belongs to this paint; `update`
    // would only queue one.
    grid->viewport()->repaint();
    EXPECT_GT(grid->lastPaintedCards(), 0);
    // The bound lies far below the 2000 cards of the group, yet leaves room for windows that show
    // a few rows more or less.
    EXPECT_LT(grid->lastPaintedCards(), 40);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    grid->viewport()->repaint();
    EXPECT_LT(grid->lastPaintedCards(), 40);
    // Two places were painted, the top and the end of the list, so each card in view may cost one
    // segmentation per place. With 20 cards painted the limit is 2 * 20 + 40 = 80, which splitting
    // all 2000 names would far exceed.
    EXPECT_LE(names.segmentations(), 2 * grid->lastPaintedCards() + 40) << "names are segmented as they show";
}

TEST_F(ProxiesViewsTest, CardTapsFollowTheGroupType)
{
    Group fallback = group(u"F"_s, 2, GroupType::Fallback);
    Group balance = group(u"L"_s, 2, GroupType::LoadBalance);
    Group selector = group(u"S"_s, 2, GroupType::Selector);
    setGroups({ fallback, balance, selector });
    // F and S have their first proxy stored as the choice, and L has none. Whether a tap hits the
    // stored proxy decides what happens in the fallback group.
    profile.selectedMap = Shared<TextMap>(TextMap { { u"F"_s, u"F-0"_s }, { u"S"_s, u"S-0"_s } });
    storeProfile();
    // The grid is used without being shown: `setGroup` gives it the cards and `pressCard` stands
    // for the tap, so no mouse events are needed.
    ProxyGridView grid(services, names);
    grid.resize(600, 400);
    grid.setGroup(fallback, 2, ProxyCardType::expand);
    grid.pressCard(0);
    grid.pressCard(1);
    grid.setGroup(selector, 2, ProxyCardType::expand);
    grid.pressCard(0);
    grid.setGroup(balance, 2, ProxyCardType::expand);
    grid.pressCard(0);
    // Tapping the stored F-0 clears the choice, written as "F=", and tapping F-1 stores it. The
    // selector stores S-0 again although it was already the choice. The load-balance group adds no
    // selection, only the notice checked next.
    EXPECT_EQ(selections, (QStringList { u"F="_s, u"F=F-1"_s, u"S=S-0"_s }));
    EXPECT_EQ(notices, QStringList { u"The current proxy group cannot be selected."_s });

    // A tap on the latency line tests the proxy; not while its test runs.
    grid.setGroup(selector, 2, ProxyCardType::expand);
    grid.pressCard(1, true);
    grid.pressCard(1, true);
    EXPECT_EQ(h.core.calls, QStringList { u"S-1"_s });
}

TEST_F(ProxiesViewsTest, ListItemsStickyHeaderAndFolding)
{
    h.setConnected(true);
    setGroups({ group(u"A"_s, 5), group(u"B"_s, 40), group(u"C"_s, 3) });
    auto *list = show(new ProxiesListView(services, names));
    ASSERT_EQ(list->listLayout().items.size(), 6) << "folded groups: a header and a gap each";

    list->toggleGroup(u"A"_s);
    settle();
    // These five calls, one for each proxy of A, are out without the test moving the clock, unlike
    // the half second a tab waits.
    EXPECT_EQ(h.core.calls.size(), 5) << "unfolding starts the automatic test";
    h.clock.advance(10ms);
    list->toggleGroup(u"B"_s);
    settle();
    const ProxiesListLayout &layout = list->listLayout();
    // The header height and B's offset are copied as numbers here, before later toggles change the
    // layout they come from.
    const double header = list->headerHeight();
    const double next = layout.headerOffsets.at(1);
    // Stops where B's header has pushed the sticky one up by 30. With a header of 60 and B at 500
    // the offset is 500 - 60 - 8 + 30 = 462. B's header is then 38 below the top, while the sticky
    // header and the 8 after it need 68, so 30 are missing.
    list->setScrollOffset(next - header - 8 + 30);
    EXPECT_EQ(list->stickyHeader(), (StickyHeaderState { 30, 0 }));
    list->setScrollOffset(next);
    // Once B's header reaches the top it becomes the sticky one itself, index 1, and the push
    // starts again from 0.
    EXPECT_EQ(list->stickyHeader(), (StickyHeaderState { 0, 1 }));

    // Folding never tests.
    const auto calls = h.core.calls.size();
    list->toggleGroup(u"A"_s);
    settle();
    EXPECT_EQ(h.core.calls.size(), calls);
    // Toggling writes the folded state back to the profile, so the group's name must be gone from
    // the stored set.
    EXPECT_FALSE(profile.unfoldSet->contains(u"A"_s));

    // A header's test runs once however often it is pressed.
    h.clock.advance(100ms);
    h.core.calls.clear();
    list->testGroup(u"C"_s);
    list->testGroup(u"C"_s);
    EXPECT_TRUE(list->isTesting(u"C"_s));
    h.clock.advance(10ms);
    // Three calls for the three proxies of C: the second press came while the first test was
    // running and added none. The test has also ended by now, as the next check shows.
    EXPECT_EQ(h.core.calls.size(), 3);
    EXPECT_FALSE(list->isTesting(u"C"_s));

    setGroups({});
    settle();
    EXPECT_TRUE(list->isEmptyShown());
}

TEST_F(ProxiesViewsTest, UnfoldingScrollsAPartlyHiddenHeaderIntoView)
{
    TextSet open;
    // All three groups start unfolded, so the first toggle of B folds it and the second opens it
    // again; the scroll rule is checked in both directions. Forty proxies in each group give
    // enough height to scroll B's header past the top.
    for (const QString &name : { u"A"_s, u"B"_s, u"C"_s })
        open.insert(name);
    profile.unfoldSet = Shared<TextSet>(open);
    storeProfile();
    setGroups({ group(u"A"_s, 40), group(u"B"_s, 40), group(u"C"_s, 40) });
    auto *list = show(new ProxiesListView(services, names));
    const double start = list->listLayout().headerOffsets.at(1);
    // Leaves the top 10 pixels of B's header above the view.
    list->setScrollOffset(start + 10);
    list->toggleGroup(u"B"_s);
    // Read right after the toggle without settling, so the scroll has to happen inside
    // `toggleGroup`. The offset is a double and the bar holds whole numbers, hence the cast.
    EXPECT_EQ(list->verticalScrollBar()->value(), static_cast<int>(start)) << "partly hidden above: starts at the top";
    list->setScrollOffset(start - 100);
    // The header now starts 100 pixels below the top, so the toggle has nothing to bring into
    // view.
    const int before = list->verticalScrollBar()->value();
    list->toggleGroup(u"B"_s);
    EXPECT_EQ(list->verticalScrollBar()->value(), before) << "fully visible: no scroll";
}

TEST_F(ProxiesViewsTest, StyleSettingsWriteOnlyOnChange)
{
    int writes = 0;
    // Counts what the provider reports to a listener, so an unwanted write is noticed even when
    // the widget looks unchanged.
    auto following = h.container->listen(
        proxiesStyleSettingProvider, h.container.get(), [&writes](const ProxiesStyleProps &) { ++writes; });
    auto *setting = show(new ProxiesSetting(*h.container));
    EXPECT_FALSE(setting->isIconStyleShown());
    auto *tab = setting->findChild<QWidget *>(u"proxiesSetting_tab"_s);
    ASSERT_NE(tab, nullptr);
    auto *card = tab->findChild<CommonCard *>();
    ASSERT_NE(card, nullptr);
    // Calls the card's own press handler. The tab type is already selected here, so this is a
    // press on the current option.
    card->options().onPressed();
    settle();
    EXPECT_EQ(writes, 0) << "the selected option writes nothing";

    setting->findChild<QWidget *>(u"proxiesSetting_list"_s)->findChild<CommonCard *>()->options().onPressed();
    settle();
    // Going from tab to list is a real change and is reported once. The icon style choice, hidden
    // for tabs, appears with it.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(h.container->read(proxiesStyleSettingProvider).type, ProxiesType::list);
    EXPECT_TRUE(setting->isIconStyleShown());
    ASSERT_NE(setting->findChild<QWidget *>(u"proxiesSetting_icon"_s), nullptr);
}

TEST_F(ProxiesViewsTest, DelayTestButtonRunsOneTestAtATime)
{
    int runs = 0;
    Completer<> finish;
    // The action counts its start and then stays suspended until `finish` completes, which keeps
    // the button running for as long as the test wants. `runs` and `finish` are declared before
    // the button, so they outlive the action that refers to them.
    DelayTestButton button([&]() -> QCoro::Task<> {
        ++runs;
        co_await finish;
    });
    button.press();
    button.press();
    // The second press falls into the suspended first run and starts nothing.
    EXPECT_EQ(runs, 1);
    finish.complete();
    ASSERT_TRUE(TestWait::until([&] { return !button.isRunning(); }));
}

TEST_F(ProxiesViewsTest, ProviderRowsShowWhatEachProviderOffers)
{
    AppLocalizations::load(Locale(u"en"_s));
    ExternalProvider remote;
    // The name contains markup on purpose: a label that detected rich text would show it in bold
    // and hide the tags.
    remote.name = u"<b>remote</b>"_s;
    remote.type = u"Proxy"_s;
    remote.vehicleType = u"HTTP"_s;
    remote.updateAt = h.clock.now().addSecs(-3 * 3600);
    remote.count = 120;
    ExternalProvider local;
    local.name = u"local"_s;
    local.type = u"Rule"_s;
    local.vehicleType = u"File"_s;
    // The epoch's start is the time of a provider that was never updated, so this row has no
    // description.
    local.updateAt = QDateTime::fromMSecsSinceEpoch(0);
    // A copy with the same update time but no entries. It is not listed in the view; it goes
    // straight to `providerDescription`, which must then leave out the dot and the count.
    ExternalProvider fresh = remote;
    fresh.count = 0;
    h.container->notifier(providersProvider).setValue(SharedList<ExternalProvider>({ remote, local }));
    // The operations get no dependencies, because no chip is pressed in this test.
    auto operations = std::make_shared<ProvidersOperations>(ProvidersOperations::Dependencies {});
    auto *view = show(new ProvidersView(*h.container, operations, nullptr, h.clock));
    EXPECT_EQ(view->findChildren<QWidget *>(u"providerUploadChip"_s).size(), 2);
    EXPECT_EQ(view->findChildren<QWidget *>(u"providerSyncChip"_s).size(), 1) << "only HTTP providers sync";
    const auto descriptions = view->findChildren<QLabel *>(u"providerDescLabel"_s);
    ASSERT_EQ(descriptions.size(), 1) << "a provider never updated has no description";
    // Only the end is compared; what stands before the dot tells the age and is left open.
    EXPECT_TRUE(descriptions.first()->text().endsWith(u"  ·  120 entries"_s));
    EXPECT_FALSE(ProvidersView::providerDescription(fresh, h.clock).contains(u'·'));
    // Starts as false, so the test also fails when no label shows the name at all.
    bool plain = false;
    for (QLabel *label : view->findChildren<QLabel *>()) {
        if (label->text() == remote.name)
            plain = label->textFormat() == Qt::PlainText;
    }
    EXPECT_TRUE(plain) << "names are never markup";
}

TEST(ProxyNameLayoutTest, EmojiPlaceholdersBreakAndElideAsTheEmojiWould)
{
    // Names lay the emoji out as placeholders of their width, then draw them
    // over it: the lines, their widths and the elided text must be what the
    // emoji laid out in the colour-emoji font give.
    const QFont font = ProxyCardPainter::styleFont(material::TextStyle::bodyMedium);
    const struct
    {
        const char *name;
        QString text;
        qreal width;
        int maxLines;
    } cases[] = {
        { "plain", u"Japan 01 - Vless"_s, 220, 2 },
        { "region flag added", u"香港 01 - Vless"_s, 220, 2 },
        { "flag of its own", u"🇬🇧 London 02"_s, 220, 2 },
        { "emoji inside", u"Fast ⚡ line 03 🚀 gaming"_s, 220, 2 },
        { "two lines", u"新加坡 04 IPLC premium streaming line with a long name"_s, 160, 2 },
        { "elided with flags", u"🇺🇸 🇯🇵 🇸🇬 🇩🇪 many regions in one very long line name for testing"_s, 120, 2 },
        { "one line elided", u"美国 05 - a name far too long for one line"_s, 120, 1 },
        { "only emoji", u"🇭🇰🇭🇰🇭🇰🇭🇰🇭🇰🇭🇰🇭🇰🇭🇰🇭🇰🇭🇰"_s, 100, 2 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own cache, so no case can be answered with lines laid out for
        // another.
        ProxyNameCache names;
        const ProxyNameCache::Entry &entry = names.entry(c.text);
        const ProxyNameCache::Lines &laid = names.lines(c.text, font, c.width, c.maxLines);

        // The emoji laid out in their own font, as one text.
        QTextLayout reference(entry.display, font);
        QList<QTextLayout::FormatRange> ranges;
        int position = 0;
        // Spans follow each other without gaps, and their lengths add up to positions in
        // `display`, counted in UTF-16 units. A flag has two code points of two units each, so
        // text after a flag at the start begins at 4.
        for (const EmojiSpan &span : entry.spans) {
            if (span.emoji) {
                QTextLayout::FormatRange range;
                range.start = position;
                range.length = static_cast<int>(span.text.size());
                QFont emoji = font;
                emoji.setFamilies({ material::Fonts::emojiFamily() });
                range.format.setFont(emoji);
                ranges.append(range);
            }
            position += static_cast<int>(span.text.size());
        }
        reference.setFormats(ranges);
        QTextOption option;
        // Breaks at words where possible and inside a word where not. The reference must wrap by
        // the same rule as the cache, or the lines could not be compared.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        reference.setTextOption(option);
        reference.beginLayout();
        int shown = 0;
        while (shown < c.maxLines) {
            QTextLine line = reference.createLine();
            if (!line.isValid())
                break;
            // The width decides how much text the line takes and so where the next one starts; it
            // must be set before the next `createLine`.
            line.setLineWidth(c.width);
            ++shown;
        }
        reference.endLayout();

        // The loop below asks both layouts for lines by index, so a different count has to end the
        // test here.
        ASSERT_EQ(laid.shownLines, shown);
        for (int i = 0; i < shown; ++i) {
            SCOPED_TRACE(i);
            // One pixel of tolerance, because placeholder widths and real emoji advances need not
            // agree to the fraction.
            EXPECT_NEAR(laid.layout->lineAt(i).naturalTextWidth(), reference.lineAt(i).naturalTextWidth(), 1.0);
        }
        const QTextLine last = reference.lineAt(shown - 1);
        // Text is left over when the last shown line ends before the name does; only then may
        // there be an elided text.
        if (last.textStart() + last.textLength() < entry.display.size()) {
            ASSERT_TRUE(laid.elidedLast.has_value());
            // Eliding starts where the last line starts, not at the start of the name: with two
            // lines the first stays whole and everything after it is cut to the width. With one
            // line that is the whole name.
            EXPECT_EQ(*laid.elidedLast,
                QFontMetricsF(font).elidedText(entry.display.mid(last.textStart()), Qt::ElideRight, c.width));
        } else {
            EXPECT_FALSE(laid.elidedLast.has_value());
        }
    }
}
