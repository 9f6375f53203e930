// The tools page's own pages: the theme chosen and kept across a restart,
// a hot key recorded and pressed for real, the geo resources, about with
// its developer switch and the developer page, and a walk over every
// destination and entry.

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QTest>

#include <gtest/gtest.h>

#include "ClientRuntime.h"
#include "JourneyClient.h"
#include "MainWindow.h"
#include "l10n/AppLocalizations.h"
#include "models/PatchClashConfig.h"
#include "models/ThemeProps.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "theme/Theme.h"
#include "views/shell/Navigation.h"
#include "views/shell/PagePlaceholder.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Drives the tools page and the pages behind it in a running client, and checks each step in
    // the widgets, the state container, the stored preferences and the log. The helpers carry the
    // shared path: open the tools page, click an entry, go back, and find the visible one among
    // widgets of the same name. They report through fatal assertions, so callers wrap them in
    // ASSERT_NO_FATAL_FAILURE to stop as well. XKeyboard is the one way in that passes through the
    // X server; the other input goes straight to the widgets. A JourneyMachine holds what outlasts
    // a client, which lets a second client on the same machine stand for a restart.
    void toolPagesOpenTools(const JourneyClient &client)
    {
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NE(client.shown(u"toolsPage"_s), nullptr);
    }

    /// Goes back one page through the shown page's back button.
    void toolPagesBack(const JourneyClient &client)
    {
        QWidget *back = nullptr;
        // The button is polled for, because the page that owns it may still be opening. Running
        // out of time returns from this helper before the click, so no null pointer is clicked.
        ASSERT_TRUE(TestWait::until([&] {
            back = nullptr;
            // A page carries its back button under one of two names. Pages further down may still
            // have hidden buttons of the same names, so only visible ones count, and of several
            // visible ones the last found is taken.
            for (const QString &name : { u"scaffoldBackButton"_s, u"scaffoldImpliedBackButton"_s }) {
                for (QWidget *candidate : client.findAll<QWidget>(name)) {
                    if (candidate->isVisible())
                        back = candidate;
                }
            }
            return back != nullptr;
        }));
        JourneyClient::click(back);
    }

    /// The visible child `name` of `parent` (rebuilt rows leave hidden ones behind).
    QWidget *toolPagesShownIn(const QWidget *parent, const QString &name)
    {
        // A null parent is let through, so a lookup of the row can be passed in directly: a
        // missing row then gives a missing child, and a polling caller simply tries again.
        if (!parent)
            return nullptr;
        for (QWidget *child : parent->findChildren<QWidget *>(name)) {
            if (child->isVisible())
                return child;
        }
        return nullptr;
    }

    /// How light the page is drawn in its bottom right corner, its background.
    int toolPagesCornerLightness(QWidget *page)
    {
        // Draws the widget into a picture and reads one pixel, so the check sees what is painted
        // and not what the palette promises. In a picture of 900 by 660 that is the pixel at 897,
        // 657. The result runs from 0 for black to 255 for white, or is -1 if there is no picture.
        const QImage image = page->grab().toImage();
        return image.isNull() ? -1 : image.pixelColor(image.width() - 3, image.height() - 3).lightness();
    }

    /// Presses a combination through the X server, as a keyboard would.
    class XKeyboard final
    {
    public:
        // Gathers what a key press needs: the display connection and two functions looked up at
        // run time, so the test program need not be linked with the X libraries. Whatever is
        // missing stays null, and isAvailable() reports it.
        XKeyboard()
        {
            // Null when Qt runs on another platform than X11. The connection is Qt's own and is
            // only borrowed here.
            auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            m_display = x11 ? x11->display() : nullptr;
            m_library.setFileName(u"libXtst.so.6"_s);
            if (m_library.load())
                m_fake = reinterpret_cast<FakeKey>(m_library.resolve("XTestFakeKeyEvent"));
            m_flush = reinterpret_cast<Flush>(QLibrary::resolve(u"libX11.so.6"_s, "XFlush"));
        }
        // To be asked before press(), which calls through these pointers without looking at them.
        [[nodiscard]] bool isAvailable() const { return m_display && m_fake && m_flush; }
        // Holds the keys down in the given order and lets them go in reverse, as a hand does with
        // a combination. For 37, 64, 45 the keys go down in that order and come up as 45, 64, 37,
        // so the modifiers are held for as long as the last key is.
        void press(const QList<unsigned> &keycodes) const
        {
            // The third argument tells a press (1) from a release (0); the last is a delay, zero
            // here.
            for (const unsigned code : keycodes)
                m_fake(m_display, code, 1, 0);
            for (auto it = keycodes.crbegin(); it != keycodes.crend(); ++it)
                m_fake(m_display, *it, 0, 0);
            // Xlib collects requests in a buffer. Without the flush the key events could stay
            // there while the caller already waits for their effect.
            m_flush(m_display);
        }

    private:
        using FakeKey = int (*)(void *, unsigned, int, unsigned long);
        using Flush = int (*)(void *);
        void *m_display = nullptr;
        QLibrary m_library;
        FakeKey m_fake = nullptr;
        Flush m_flush = nullptr;
    };

    // Chooses a theme with one client, then starts a second one on the same machine and expects to
    // find the choice again.
    TEST(ToolPagesJourneys, themeChoiceRepaintsEveryPageAndSurvivesARestart)
    {
        JourneySteps steps("theme");
        // Declared outside the block below, so it outlives the first client and hands the stored
        // settings to the second.
        JourneyMachine machine;
        {
            // Lives only inside this block: the first client is gone before the second starts, as
            // with a real restart.
            JourneyClient client(machine);
            ASSERT_NO_FATAL_FAILURE(client.start());
            JOURNEY_STEP(steps, "sign in and open the theme page");
            ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
            ASSERT_NO_FATAL_FAILURE(toolPagesOpenTools(client));
            ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_theme"_s));
            ASSERT_NE(client.shown(u"themeView"_s), nullptr);

            JOURNEY_STEP(steps, "light, then dark: the whole window follows");
            ASSERT_NO_FATAL_FAILURE(client.click(u"themeModeCard_light"_s));
            EXPECT_TRUE(TestWait::until([] { return !material::Theme::instance().isDark(); }));
            // Lightness runs from 0 to 255, so 128 divides light from dark. The theme's own flag
            // changing does not yet prove that the page took the new palette.
            EXPECT_TRUE(TestWait::until(
                [&] { return client.shown(u"themeView"_s)->palette().color(QPalette::Window).lightness() >= 128; }));
            ASSERT_NO_FATAL_FAILURE(client.click(u"themeModeCard_dark"_s));
            EXPECT_TRUE(TestWait::until([] { return material::Theme::instance().isDark(); }));
            // Here the painted pixel is read, which also finds a page that paints a light
            // background of its own. The tools page comes last, so the next step can click one of
            // its entries without opening the page again.
            for (const PageLabel label : { PageLabel::dashboard, PageLabel::detection, PageLabel::tools }) {
                ASSERT_NO_FATAL_FAILURE(client.openPage(label));
                QWidget *page = client.shown(Navigation::pageObjectName(label));
                ASSERT_NE(page, nullptr);
                EXPECT_TRUE(TestWait::until([&] { return toolPagesCornerLightness(page) < 128; }))
                    << enumName(label).toStdString() << " is not drawn dark";
            }

            JOURNEY_STEP(steps, "a colour tile and pure black are stored");
            ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_theme"_s));
            ASSERT_NO_FATAL_FAILURE(client.click(u"themeColorTile_FF03A9F4"_s));
            // The tile's name carries the same hexadecimal digits as the stored colour. The value,
            // 4278430196, is too large for a signed 32-bit integer, hence qint64.
            EXPECT_TRUE(TestWait::until(
                [&] { return client.container().read(themeSettingProvider).primaryColor == qint64(0xFF03A9F4); }));
            EXPECT_TRUE(TestWait::until([&] { return client.isShown(u"themeResetButton"_s); }));
            // Light is chosen last, after dark, so the restart has to bring back the latest choice
            // and not the one before it.
            ASSERT_NO_FATAL_FAILURE(client.click(u"themeModeCard_light"_s));
            // The settings have to be in the store before the block ends and the client goes, or
            // the second client could read older ones. The quotation marks are part of the search,
            // so only the whole word as a JSON string matches.
            EXPECT_TRUE(TestWait::until(
                [&] { return client.storedPreference(u"config"_s).value_or(QString()).contains(u"\"light\""_s); }));
        }
        JOURNEY_STEP(steps, "started again: the choice holds");
        JourneyClient again(machine);
        ASSERT_NO_FATAL_FAILURE(again.start());
        // There is no sign-in this time. The settings are read once the startup is done, so that
        // defaults from before the loading are not mistaken for the kept choice.
        ASSERT_TRUE(TestWait::until([&] { return ClientRuntimeProbe::startupDone(again.runtime()); }));
        const ThemeProps kept = again.container().read(themeSettingProvider);
        EXPECT_EQ(kept.themeMode, ThemeMode::light);
        EXPECT_EQ(kept.primaryColor, qint64(0xFF03A9F4));
        EXPECT_FALSE(material::Theme::instance().isDark());
    }

    // Records a combination with events sent to the recorder, then presses the same keys through
    // the X server to see the mode change.
    TEST(ToolPagesJourneys, hotKeyRecordedForModeSwitchesTheModeWhenPressed)
    {
        JourneySteps steps("hot keys");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "Advanced settings → Hotkey Management → Switch mode");
        ASSERT_NO_FATAL_FAILURE(toolPagesOpenTools(client));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_advancedSettings"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"advancedEntry_hotkeys"_s));
        ASSERT_NE(client.shown(u"hotKeyView"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"hotKeyItem_mode"_s));
        QWidget *recorder = client.shown(u"hotKeyRecorder"_s);
        ASSERT_NE(recorder, nullptr);
        ASSERT_NE(client.shown(u"hotKeyPressHint"_s), nullptr);

        JOURNEY_STEP(steps, "press Ctrl+Alt+K, Escape is recorded too, then Ctrl+Alt+K again");
        // Sends the event directly to the recorder and returns once it has been handled, so no
        // waiting is needed between keys. The modifier flags stay empty: the recorder has to learn
        // of Ctrl and Alt from their own key events. The code is the key's native scan code.
        const auto key = [&](QEvent::Type type, int qtKey, quint32 code) {
            QKeyEvent event(type, qtKey, Qt::NoModifier, code, 0, 0);
            QCoreApplication::sendEvent(recorder, &event);
        };
        // Escape goes first because a dialog usually closes on it. The recorder has to stay open,
        // and the combination that follows has to take Escape's place.
        key(QEvent::KeyPress, Qt::Key_Escape, 9);
        key(QEvent::KeyRelease, Qt::Key_Escape, 9);
        ASSERT_TRUE(client.isShown(u"hotKeyRecorder"_s)) << "Escape closed the recorder";
        key(QEvent::KeyPress, Qt::Key_Control, 37);
        key(QEvent::KeyPress, Qt::Key_Alt, 64);
        key(QEvent::KeyPress, Qt::Key_K, 45);
        // The keys are let go before Confirm is clicked, so the recorder has to keep the
        // combination after the last release.
        key(QEvent::KeyRelease, Qt::Key_K, 45);
        key(QEvent::KeyRelease, Qt::Key_Alt, 64);
        key(QEvent::KeyRelease, Qt::Key_Control, 37);
        ASSERT_NO_FATAL_FAILURE(client.click(u"hotKeyConfirmButton"_s));
        EXPECT_TRUE(TestWait::until([&] {
            const HotKeyAction stored = client.container().read(getHotKeyActionProvider(HotAction::mode));
            // K is stored as 0x7000E. The size is compared as well, so a modifier too many fails
            // just as a missing one does.
            return stored.key == 0x7000E && stored.modifiers.contains(KeyboardModifier::control)
                && stored.modifiers.contains(KeyboardModifier::alt) && stored.modifiers.size() == 2;
        })) << "Ctrl+Alt+K is not stored for the mode";
        // While a widget holds the keyboard grab, Qt hands it the key input. A grab left behind
        // would keep keys from the rest of the client.
        EXPECT_FALSE(QWidget::keyboardGrabber()) << "the recorder's grab outlived it";

        JOURNEY_STEP(steps, "a real Ctrl+Alt+K through the X server switches the mode");
        const XKeyboard keyboard;
        // The skip stands here and not at the top, so the recording above is tested even where
        // keys cannot be pressed for real.
        if (!keyboard.isAvailable())
            GTEST_SKIP() << "no X server with the test extension";
        const Mode before = client.container().read(patchClashConfigProvider).mode;
        bool switched = false;
        // The hot key may not be in force at once after it is stored, so the press is repeated: up
        // to 10 times with 1.5 seconds each, 15 seconds in all. The loop ends with the first
        // change, as a further press could switch the mode again.
        for (int attempt = 0; attempt < 10 && !switched; ++attempt) {
            // The same key codes that the recorder was given for Ctrl, Alt and K.
            keyboard.press({ 37, 64, 45 });
            switched = TestWait::until(
                [&] { return client.container().read(patchClashConfigProvider).mode != before; }, 1500ms);
        }
        EXPECT_TRUE(switched) << "the hot key did not switch the mode";
    }

    // Edits the location of one geo database, first with bad input and then with a good address,
    // and then lets an update fail to see how the page recovers.
    TEST(ToolPagesJourneys, resourcesListTheGeoDatabasesAndRefuseABadLocation)
    {
        JourneySteps steps("resources");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "Advanced settings → Resources");
        ASSERT_NO_FATAL_FAILURE(toolPagesOpenTools(client));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_advancedSettings"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"advancedEntry_resources"_s));
        ASSERT_NE(client.shown(u"resourcesView"_s), nullptr);
        for (const QString &label : { u"GEOIP"_s, u"GEOSITE"_s, u"MMDB"_s, u"ASN"_s })
            EXPECT_NE(client.shown(u"geoItem_"_s + label), nullptr) << label.toStdString();

        JOURNEY_STEP(steps, "a location that is no address is refused");
        const QWidget *mmdb = client.shown(u"geoItem_MMDB"_s);
        // The whole set of locations is kept, both to show that the refused input changed nothing
        // and to compare the other three after the accepted one.
        const GeoXUrl before = client.container().read(patchClashConfigProvider).geoXUrl;
        // The chip's name does not say which database it belongs to, so it is looked up inside the
        // MMDB row.
        QWidget *edit = toolPagesShownIn(mmdb, u"geoEditChip"_s);
        ASSERT_NO_FATAL_FAILURE(JourneyClient::click(edit));
        ASSERT_NO_FATAL_FAILURE(client.type(u"geoUrlField"_s, u"mirror without scheme"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"geoUrlSubmitButton"_s));
        // The refusal comes as a dialog with the database's label as its title. It has to be
        // answered before the page can be used again.
        EXPECT_TRUE(TestWait::until([&] { return client.dialogTitle() == u"MMDB"_s; }));
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(AppLocalizations::current().confirm()));
        EXPECT_EQ(client.container().read(patchClashConfigProvider).geoXUrl, before);

        JOURNEY_STEP(steps, "another location for MMDB leaves the other three");
        const QString mirror = u"https://mirror.example/geoip.metadb"_s;
        // The row is looked up afresh, since rows are rebuilt and the earlier pointer may no
        // longer be the one on screen.
        ASSERT_NO_FATAL_FAILURE(
            JourneyClient::click(toolPagesShownIn(client.shown(u"geoItem_MMDB"_s), u"geoEditChip"_s)));
        ASSERT_NO_FATAL_FAILURE(client.type(u"geoUrlField"_s, mirror));
        ASSERT_NO_FATAL_FAILURE(client.click(u"geoUrlSubmitButton"_s));
        // The wait is only for the MMDB location. The other three are then compared one by one
        // with the set read before the edits.
        EXPECT_TRUE(
            TestWait::until([&] { return client.container().read(patchClashConfigProvider).geoXUrl.mmdb == mirror; }));
        const GeoXUrl after = client.container().read(patchClashConfigProvider).geoXUrl;
        EXPECT_EQ(after.asn, before.asn);
        EXPECT_EQ(after.geoip, before.geoip);
        EXPECT_EQ(after.geosite, before.geosite);

        JOURNEY_STEP(steps, "Sync asks the core; its refusal is shown and the chip comes back");
        // The core has no route to the location here: the update fails.
        QWidget *sync = nullptr;
        // The accepted edit changes the row, so row and chip are searched for in each poll until a
        // visible chip turns up. findShown may return null in between, which the helper accepts.
        ASSERT_TRUE(TestWait::until([&] {
            sync = toolPagesShownIn(client.findShown<QWidget>(u"geoItem_MMDB"_s), u"geoSyncChip"_s);
            return sync != nullptr;
        }));
        ASSERT_NO_FATAL_FAILURE(JourneyClient::click(sync));
        // Any title will do here, as the step is about a failure being shown at all. What went
        // wrong is checked in the log.
        EXPECT_TRUE(TestWait::until([&] { return !client.dialogTitle().isEmpty(); }));
        EXPECT_TRUE(client.loggedLineContaining(u"can't download MMDB"_s)) << "the core's error is not logged";
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(AppLocalizations::current().confirm()));
        // Both conditions are read from the same row: the chip is back and the spinner is gone, so
        // the update can be started again after a failure.
        EXPECT_TRUE(TestWait::until([&] {
            QWidget *row = client.findShown<QWidget>(u"geoItem_MMDB"_s);
            return toolPagesShownIn(row, u"geoSyncChip"_s) && !toolPagesShownIn(row, u"geoSyncSpinner"_s);
        }));
    }

    // Follows the developer switch through a full round: off at first, on after taps in About, and
    // off again from the developer page itself.
    TEST(ToolPagesJourneys, aboutSwitchesDeveloperModeOnAndTheDeveloperPageOff)
    {
        JourneySteps steps("about and developer");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "About: the links leave through the browser");
        ASSERT_NO_FATAL_FAILURE(toolPagesOpenTools(client));
        // The starting point: the entry must be missing now, or its appearance after the taps
        // would prove nothing.
        EXPECT_FALSE(client.isShown(u"toolsEntry_developer"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_about"_s));
        ASSERT_NE(client.shown(u"aboutView"_s), nullptr);
        // The machine records the links that are opened. Comparing with the count from before the
        // click asks for exactly one new link, whatever was recorded earlier.
        const qsizetype linksBefore = machine.links.opened.size();
        ASSERT_NO_FATAL_FAILURE(client.click(u"aboutWebsiteItem"_s));
        EXPECT_TRUE(TestWait::until([&] { return machine.links.opened.size() == linksBefore + 1; }));

        JOURNEY_STEP(steps, "five quick taps on the header");
        QWidget *header = client.shown(u"aboutHeader"_s);
        ASSERT_NE(header, nullptr);
        // The clicks follow one another without a wait in between, so they count as quick taps.
        // The state is polled only after the fifth.
        for (int i = 0; i < 5; ++i)
            QTest::mouseClick(header, Qt::LeftButton);
        EXPECT_TRUE(TestWait::until([&] { return client.container().read(appSettingProvider).developerMode; }));

        JOURNEY_STEP(steps, "the tools page offers the developer page");
        ASSERT_NO_FATAL_FAILURE(toolPagesBack(client));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_developer"_s));
        ASSERT_NE(client.shown(u"developerView"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"developerLogsTestItem"_s));
        // The size is checked before last(), which needs at least one entry. The item's test
        // entries are recognised by the last one, whose text begins with "[999]".
        EXPECT_TRUE(TestWait::until([&] {
            const BoundedList<Log> logs = client.container().read(logsProvider);
            return logs.size() > 0 && logs.last().payload.startsWith(u"[999]"_s);
        }));

        JOURNEY_STEP(steps, "clearing data asks first; declined, nothing goes");
        ASSERT_NO_FATAL_FAILURE(client.click(u"developerClearDataItem"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.dialogTitle().isEmpty(); }));
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.cancel()));
        // The imported subscription has left profile files on the machine. Their still being there
        // shows that declining the question kept the data.
        EXPECT_FALSE(client.profileFiles().isEmpty());

        JOURNEY_STEP(steps, "switched off on the developer page");
        ASSERT_NO_FATAL_FAILURE(client.click(u"developerModeSwitchItem"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.container().read(appSettingProvider).developerMode; }));
        // Switching the mode off leaves the open page where it is. Only after going back does the
        // tools page lack the entry, which the last check polls for.
        EXPECT_TRUE(client.isShown(u"developerView"_s));
        ASSERT_NO_FATAL_FAILURE(toolPagesBack(client));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"toolsEntry_developer"_s); }));
    }

    TEST(ToolPagesJourneys, everyDestinationAndEntryOpensARealPage)
    {
        JourneySteps steps("walk");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // Sets the mode in the state directly, since the five taps have their own test. The
        // developer entry has to be there for the walk below.
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        // Entries still waiting for their screens are on the pending list.
        QSet<QString> pending;
        // The names have the form "toolsPage.resources". The walk over the advanced settings
        // builds the same form from its entry and skips those that are listed.
        for (const ClientRuntime::PendingHook &hook : ClientRuntime::pendingHooks())
            pending.insert(hook.hook);
        // Looks twice: for the page named as pending, and for any visible widget of the
        // placeholder class, which also finds one that sits inside a real page.
        const auto noPlaceholder = [&](const QString &where) {
            EXPECT_FALSE(client.isShown(u"pendingPage"_s)) << where.toStdString() << " opened a stand-in page";
            for (QWidget *placeholder : client.findAll<QWidget>(QString())) {
                if (qobject_cast<PagePlaceholder *>(placeholder) && placeholder->isVisible())
                    ADD_FAILURE() << where.toStdString()
                                  << " shows a placeholder: " << placeholder->objectName().toStdString();
            }
        };

        JOURNEY_STEP(steps, "every destination of the side bar");
        for (const PageLabel label : { PageLabel::dashboard, PageLabel::shop, PageLabel::detection, PageLabel::proxies,
                 PageLabel::support, PageLabel::tools }) {
            // Only the proxies row may be missing from the side bar, and then it is passed over.
            // Another missing row makes openPage fail.
            if (!client.isShown(enumName(label) + u"NavRow"_s) && label == PageLabel::proxies)
                continue;
            ASSERT_NO_FATAL_FAILURE(client.openPage(label));
            ASSERT_NE(client.shown(Navigation::pageObjectName(label)), nullptr) << enumName(label).toStdString();
            noPlaceholder(enumName(label));
        }

        JOURNEY_STEP(steps, "the tools page's own pages");
        // Each round starts from the tools page and goes back to it, so the order of the entries
        // does not matter.
        for (const auto &[entry, page] : { std::pair(u"theme"_s, u"themeView"_s), std::pair(u"about"_s, u"aboutView"_s),
                 std::pair(u"developer"_s, u"developerView"_s) }) {
            ASSERT_NO_FATAL_FAILURE(toolPagesOpenTools(client));
            ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_"_s + entry));
            EXPECT_NE(client.shown(page), nullptr) << entry.toStdString();
            noPlaceholder(entry);
            ASSERT_NO_FATAL_FAILURE(toolPagesBack(client));
        }

        JOURNEY_STEP(steps, "the profiles page's add sheet and a card's preview");
        ASSERT_NO_FATAL_FAILURE(toolPagesOpenTools(client));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsManageSubscriptionButton"_s));
        ASSERT_NE(client.shown(u"profilesView"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileButton"_s));
        EXPECT_NE(client.shown(u"addProfileView"_s), nullptr);
        noPlaceholder(u"add profile"_s);
        // The sheet offers either a back button or a close button, so the second name is tried
        // when the first is not on screen.
        QWidget *closer = client.findShown<QWidget>(u"sheetBackButton"_s);
        if (!closer)
            closer = client.findShown<QWidget>(u"sheetCloseButton"_s);
        ASSERT_NE(closer, nullptr);
        JourneyClient::click(closer);
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"addProfileView"_s); }));
        // Opening the preview through the card's menu is tried up to three times with three
        // seconds each. The loop does not judge the outcome itself: the result of the wait is
        // dropped, and the check after the loop reports a preview that never came.
        for (int attempt = 0; attempt < 3 && !client.isShown(u"previewProfileView"_s); ++attempt) {
            ASSERT_NO_FATAL_FAILURE(client.click(u"profileMenuButton"_s));
            ASSERT_NO_FATAL_FAILURE(client.click(u"popupMenuEntry1Button"_s));
            static_cast<void>(TestWait::until([&] { return client.isShown(u"previewProfileView"_s); }, 3s));
        }
        EXPECT_NE(client.shown(u"previewProfileView"_s), nullptr);
        noPlaceholder(u"preview"_s);
        ASSERT_NO_FATAL_FAILURE(client.click(u"editorBackButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"previewProfileView"_s); }));

        JOURNEY_STEP(steps, "every advanced settings entry whose screen is here");
        for (const QString &entry : { u"application"_s, u"basicConfig"_s, u"backupAndRestore"_s, u"hotkeys"_s,
                 u"advancedConfig"_s, u"resources"_s }) {
            if (pending.contains(u"toolsPage."_s + entry))
                continue;
            ASSERT_NO_FATAL_FAILURE(toolPagesOpenTools(client));
            ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_advancedSettings"_s));
            ASSERT_NO_FATAL_FAILURE(client.click(u"advancedEntry_"_s + entry));
            noPlaceholder(entry);
            // Two steps back: from the entry's page to the advanced settings, and from there to
            // the tools page.
            ASSERT_NO_FATAL_FAILURE(toolPagesBack(client));
            ASSERT_NO_FATAL_FAILURE(toolPagesBack(client));
        }
    }
}

namespace
{
    /// Pictures of the pages for the release notes, when MELVORA_SHOT_DIR
    /// names a folder; skipped otherwise.
    TEST(ToolPagesJourneys, picturesOfThePages)
    {
        const QString folder = qEnvironmentVariable("MELVORA_SHOT_DIR");
        // Tested before the machine is built, so an ordinary run spends no time on the pictures.
        if (folder.isEmpty())
            GTEST_SKIP() << "MELVORA_SHOT_DIR is not set";
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        // The condition is never true, so this waits the full 600 milliseconds while events are
        // handled and transitions can finish. Running out of time is the purpose here, so the
        // result is dropped.
        const auto settle = [] { static_cast<void>(TestWait::until([] { return false; }, 600ms)); };
        // Two sizes with two modes make four rounds of nine pictures, 36 in all.
        for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
            client.window()->resize(size);
            for (const ThemeMode mode : { ThemeMode::light, ThemeMode::dark }) {
                // The mode is set through the client's own state and not on the theme directly, so
                // the window is repainted the way a user's choice does it.
                client.container().notifier(themeSettingProvider).update([mode](ThemeProps props) {
                    props.themeMode = mode;
                    return props;
                });
                const QString suffix = u"-%1x%2-%3.png"_s.arg(size.width()).arg(size.height()).arg(enumName(mode));
                // Waits for the page to come to rest, then saves the whole window. The size and
                // mode end the file name, as in "profile56-theme-900x660-light.png", so the rounds
                // do not overwrite one another.
                const auto shoot = [&](const QString &name) {
                    settle();
                    client.window()->grab().save(QDir(folder).filePath(u"profile56-"_s + name + suffix));
                };
                for (const auto &[entry, name] :
                    { std::pair(u"toolsEntry_theme"_s, u"theme"_s), std::pair(u"toolsEntry_about"_s, u"about"_s),
                        std::pair(u"toolsEntry_developer"_s, u"developer"_s) }) {
                    ASSERT_NO_FATAL_FAILURE(toolPagesOpenTools(client));
                    ASSERT_NO_FATAL_FAILURE(client.click(entry));
                    shoot(name);
                    ASSERT_NO_FATAL_FAILURE(toolPagesBack(client));
                }
                for (const auto &[entry, name] : { std::pair(u"advancedEntry_hotkeys"_s, u"hotkeys"_s),
                         std::pair(u"advancedEntry_resources"_s, u"resources"_s) }) {
                    ASSERT_NO_FATAL_FAILURE(toolPagesOpenTools(client));
                    ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_advancedSettings"_s));
                    ASSERT_NO_FATAL_FAILURE(client.click(entry));
                    shoot(name);
                    // The recorder is opened from the hot key page only. Its Remove button leaves
                    // it without storing a combination, so the two steps back below start from the
                    // page itself.
                    if (name == u"hotkeys"_s) {
                        ASSERT_NO_FATAL_FAILURE(client.click(u"hotKeyItem_mode"_s));
                        shoot(u"hotkey-recorder"_s);
                        ASSERT_NO_FATAL_FAILURE(client.click(u"hotKeyRemoveButton"_s));
                    }
                    ASSERT_NO_FATAL_FAILURE(toolPagesBack(client));
                    ASSERT_NO_FATAL_FAILURE(toolPagesBack(client));
                }
                ASSERT_NO_FATAL_FAILURE(toolPagesOpenTools(client));
                ASSERT_NO_FATAL_FAILURE(client.click(u"toolsManageSubscriptionButton"_s));
                ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileButton"_s));
                ASSERT_NE(client.shown(u"addProfileView"_s), nullptr);
                shoot(u"add-profile"_s);
                // The address dialog opens on top of the sheet, so the two are pictured in this
                // order and closed in reverse.
                ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileUrlItem"_s));
                ASSERT_NE(client.shown(u"addProfileUrlDialog"_s), nullptr);
                shoot(u"add-profile-url"_s);
                ASSERT_NO_FATAL_FAILURE(client.click(u"inputCancelButton"_s));
                // The dialog has to be gone before the sheet beneath it is closed.
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"addProfileUrlDialog"_s); }));
                QWidget *closer = client.findShown<QWidget>(u"sheetBackButton"_s);
                if (!closer)
                    closer = client.findShown<QWidget>(u"sheetCloseButton"_s);
                ASSERT_NE(closer, nullptr);
                JourneyClient::click(closer);
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"addProfileView"_s); }));
                ASSERT_NO_FATAL_FAILURE(client.click(u"profileMenuButton"_s));
                ASSERT_NO_FATAL_FAILURE(client.click(u"popupMenuEntry1Button"_s));
                ASSERT_NE(client.shown(u"previewProfileView"_s), nullptr);
                shoot(u"preview"_s);
                ASSERT_NO_FATAL_FAILURE(client.click(u"editorBackButton"_s));
                // The next round resizes the window and changes the theme, so the preview must
                // have left the screen first.
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"previewProfileView"_s); }));
            }
        }
    }
}
