/*
 * Drives the screens for custom proxy groups (the list, the editing sheet, its member pages and
 * the icon page) against a real database, with a fake core supplying the configuration. The
 * fixture stores one profile and waits until its groups and its configuration have loaded; tests
 * then seed groups, open a view and work it through clicks, keys or direct calls. Edits in a sheet
 * collect in its scope's buffer and reach the store on saving, while reordering the list writes to
 * the store directly. Delayed edits run on the harness's clock, which tests advance by hand
 * instead of sleeping.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include "ActionHarness.h"
#include "FakeCoreHandler.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "common/Snowflake.h"
#include "controls/IconButton.h"
#include "core/CoreController.h"
#include "database/IconRecordsDao.h"
#include "l10n/AppLocalizations.h"
#include "navigation/PageStack.h"
#include "network/FileCache.h"
#include "network/HttpClient.h"
#include "platform/AppPath.h"
#include "providers/OverrideEditorState.h"
#include "providers/StoredLists.h"
#include "theme/Theme.h"
#include "views/profiles/overwrite/custom/CustomProxyGroupsView.h"
#include "views/profiles/overwrite/custom/GroupMemberViews.h"
#include "views/profiles/overwrite/custom/GroupNameListView.h"
#include "views/profiles/overwrite/custom/IconEditView.h"
#include "views/profiles/overwrite/custom/ProxyGroupEditor.h"
#include "widgets/Effects.h"
#include "widgets/IconImages.h"
#include "widgets/ListItem.h"
#include "widgets/TargetIcon.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    /// Icons straight from a file cache, without records.
    class GroupsTestIcons final : public IIconImageSource
    {
    public:
        explicit GroupsTestIcons(FileCache &cache)
            : m_cache(cache)
        {
        }
        void fileStream(const QUrl &url, const QObject *context, std::function<void(const CachedFile &)> onFile,
            std::function<void()> onDownloaded) override
        {
            m_cache.getFileStreamV2(url, context, std::move(onFile), std::move(onDownloaded));
        }
        // Does nothing, so showing an image cannot add to the records that the icon page test
        // counts.
        void recordIcon(const QString &) override { }
        IconDecoder &decoder() override { return m_decoder; }

    private:
        // Borrowed: the cache must outlive this object, so a test has to declare it first.
        FileCache &m_cache;
        IconDecoder m_decoder;
    };

    // Empty lists leave `proxies` and `use` unset rather than present and empty. A test that needs
    // a present but empty list has to assign it itself.
    ProxyGroup groupsTestGroup(qint64 id, const QString &name, QStringList proxies = {}, QStringList use = {})
    {
        ProxyGroup group;
        group.id = GroupId(id);
        group.name = name;
        if (!proxies.isEmpty())
            group.proxies = proxies;
        if (!use.isEmpty())
            group.use = use;
        return group;
    }

    /// A stored profile whose configuration the fake core answers, on a real database.
    class CustomProxyGroupsTest : public WidgetTestSupport::WindowTest
    {
    protected:
        CustomProxyGroupsTest()
            : database(dir.filePath(u"database.sqlite"_s))
            , h(&database)
        {
            AppLocalizations::load(Locale(u"en"_s));
        }

        void SetUp() override
        {
            WidgetTestSupport::WindowTest::SetUp();
            // These names are what counts as known in the tests: the proxies HK, JP and US, the
            // group Auto and the providers p1 and p2. Ghost and p9 are not among them, so a group
            // that names them is abnormal.
            Json config = Json::object();
            config["proxies"] = Json::array({ Json { { "name", "HK" }, { "type", "ss" } },
                Json { { "name", "JP" }, { "type", "vmess" } }, Json { { "name", "US" }, { "type", "trojan" } } });
            config["proxy-groups"] = Json::array(
                { Json { { "name", "Auto" }, { "type", "url-test" }, { "proxies", Json::array({ "HK" }) } } });
            config["proxy-providers"] = Json { { "p1", Json::object() }, { "p2", Json::object() } };
            // Set before any provider asks for the configuration, because the wait at the end of
            // SetUp needs this answer.
            core.reply(ActionMethod::getConfig, config);
            h.services.coreController = &controller;
            h.services.ids = &ids;
            profilesHold = h.container->listen(profilesProvider, nullptr, [](const SharedList<Profile> &) {});
            h.container->notifier(profilesProvider).put(Profile::normal(profileId, u"Home"_s));
            groupsHold = h.container->listen(
                proxyGroupsProvider(profileId), nullptr, [](const AsyncValue<SharedList<ProxyGroup>> &) {});
            dataHold = h.container->listen(
                customOverwriteDateProvider(profileId), nullptr, [](const CustomOverwriteDate &) {});
            // Groups and configuration load independently. Going on earlier would let a test read
            // an empty list, or judge members against a configuration that has not arrived.
            ASSERT_TRUE(TestWait::until([&] {
                return h.container->read(proxyGroupsProvider(profileId)).hasData()
                    && h.container->read(clashConfigProvider(profileId)).hasData();
            }));
        }

        void TearDown() override
        {
            // Null in tests that do not open the list, and deleting null does nothing. The view
            // goes before the subscriptions, which are closed in the reverse order of their
            // opening, and before the base class tears down.
            delete view;
            dataHold.close();
            groupsHold.close();
            profilesHold.close();
            WidgetTestSupport::WindowTest::TearDown();
        }

        CustomGroupServices services()
        {
            CustomGroupServices result;
            result.container = h.container.get();
            result.global = &h.global;
            result.debouncer = &h.debouncer;
            // New ids count up from 501, above the small ids that tests seed by hand, so a group
            // saved as new can be told by its id.
            result.newId = [this] { return ++lastId; };
            return result;
        }

        QList<ProxyGroup> stored() const
        {
            // Gives an empty list while there is no value yet, so a wait on the size simply goes
            // on.
            return h.container->read(proxyGroupsProvider(profileId)).value().value_or(SharedList<ProxyGroup>()).get();
        }

        QStringList storedNames() const
        {
            QStringList names;
            for (const ProxyGroup &group : stored())
                names.append(group.name);
            return names;
        }

        void seed(const QList<ProxyGroup> &groups)
        {
            // The wait goes by the count, so the groups must be new to the store: with 2 stored
            // and 3 passed it waits for 5. A group that replaced a stored one would keep it
            // waiting until it gives up.
            const qsizetype before = stored().size();
            // A failed ASSERT leaves only this helper; the calling test carries on with its next
            // line.
            for (const ProxyGroup &group : groups)
                ASSERT_TRUE(h.container->notifier(proxyGroupsProvider(profileId)).put(group));
            ASSERT_TRUE(TestWait::until([&] { return stored().size() == before + groups.size(); }));
        }

        void openList()
        {
            view = new CustomProxyGroupsView(services(), profileId, window.get());
            view->resize(700, 560);
            view->show();
        }

        /// A sheet scope over `seed`, with its own page stack shown in the window.
        std::shared_ptr<ProxyGroupSheetScope> scopeFor(const ProxyGroup &seed)
        {
            auto scope = std::make_shared<ProxyGroupSheetScope>(services(), profileId, seed);
            // Stands in for the sheet, so saving and the member pages can be tested without the
            // list view. Another call makes another stack and points `stack` at that one, while
            // the earlier stack stays a child of the window.
            stack = new material::PageStack(window.get());
            stack->resize(500, 600);
            stack->show();
            scope->setStack(stack);
            // An empty first page, for later pages to lie on. push() returns a task that ends with
            // a QVariant; connecting it to a callback that ignores the result keeps the test from
            // waiting for it.
            QCoro::connect(
                stack->push(new QWidget, material::PageTransition::none), stack.data(), [](const QVariant &) {});
            return scope;
        }

        // Runs `open`, then polls until the sheet exists, has its editor and is visible, since
        // opening may finish later than the call. It uses EXPECT because ASSERT needs a function
        // returning void; after a timeout it returns the last pointer seen, which may be null.
        AddOrEditProxyGroupNestedSheet *openSheet(const std::function<void()> &open)
        {
            open();
            AddOrEditProxyGroupNestedSheet *sheet = nullptr;
            EXPECT_TRUE(TestWait::until([&] {
                sheet = view->openSheet();
                return sheet && sheet->editor() && sheet->sheet() && sheet->sheet()->isVisible();
            }));
            return sheet;
        }

        QString lastMessage() const { return h.ui.messages.isEmpty() ? QString() : h.ui.messages.last().message; }

        QStringList messages() const
        {
            QStringList texts;
            for (const auto &message : h.ui.messages)
                texts.append(message.message);
            return texts;
        }

        // The order of these members matters: the database, the harness and the core's paths are
        // built from members above them. Destruction runs the other way, so the database goes
        // before `dir` removes its folder.
        QTemporaryDir dir;
        Database database;
        ActionHarness h;
        FakeCoreHandler core;
        AppPath paths { AppPath::Locations {
            dir.filePath(u"home"_s), dir.filePath(u"downloads"_s), dir.filePath(u"tmp"_s), {} } };
        CoreController controller { core, core, paths };
        Snowflake ids { Clock::system() };
        ProfileId profileId { 9001 };
        StateSubscription profilesHold;
        StateSubscription groupsHold;
        StateSubscription dataHold;
        // Both are children of the window, which may delete them first; a QPointer then reads as
        // null instead of dangling.
        QPointer<CustomProxyGroupsView> view;
        QPointer<material::PageStack> stack;
        qint64 lastId = 500;
    };

    TEST_F(CustomProxyGroupsTest, ListShowsRowsInGroupPositionsAndMarksAbnormalGroups)
    {
        openList();
        EXPECT_TRUE(view->findChild<QWidget *>(u"proxyGroupsEmpty"_s)->isVisible());
        EXPECT_TRUE(view->findChild<QWidget *>(u"proxyGroupsAddButton"_s)->isVisible());

        // The cases build on each other. The seeds bring the list to 1, 2 and then 3 rows, and
        // each entry gives the positions of the whole list after its own seed, so the entries
        // cannot be reordered.
        const struct
        {
            QList<ProxyGroup> groups;
            QList<ItemPosition> positions;
        } cases[] = {
            { { groupsTestGroup(1, u"One"_s) }, { ItemPosition::startAndEnd } },
            { { groupsTestGroup(2, u"Two"_s) }, { ItemPosition::start, ItemPosition::end } },
            { { groupsTestGroup(3, u"Three"_s, { u"Ghost"_s }) },
                { ItemPosition::start, ItemPosition::middle, ItemPosition::end } },
        };
        for (const auto &entry : cases) {
            seed(entry.groups);
            // There is one position per expected row, so their number is also the row count to
            // wait for.
            ASSERT_TRUE(TestWait::until([&] { return view->rows().size() == entry.positions.size(); }));
            for (qsizetype i = 0; i < entry.positions.size(); ++i) {
                const auto *provider = ItemPositionProvider::of(view->rows().at(i));
                ASSERT_NE(provider, nullptr);
                EXPECT_EQ(provider->position(), entry.positions.at(i)) << i;
            }
        }
        // Unknown members or providers make a group abnormal; none at all is fine.
        const QList<std::pair<ProxyGroup, bool>> validity {
            { groupsTestGroup(4, u"Known"_s, { u"DIRECT"_s, u"HK"_s, u"One"_s }, { u"p1"_s }), true },
            { groupsTestGroup(5, u"BadProvider"_s, {}, { u"p9"_s }), false },
        };
        // Takes the list from 3 rows to 5. Known names DIRECT, a configured proxy, another stored
        // group and a configured provider, and all four count as known.
        for (const auto &[group, valid] : validity)
            seed({ group });
        ASSERT_TRUE(TestWait::until([&] { return view->rows().size() == 5; }));
        const QMap<QString, bool> expected { { u"One"_s, true }, { u"Two"_s, true }, { u"Three"_s, false },
            { u"Known"_s, true }, { u"BadProvider"_s, false } };
        // Rows are matched by the name they show, not by index. The info button must be there
        // exactly on the abnormal ones: Three because of Ghost, BadProvider because of p9.
        for (QWidget *row : view->rows()) {
            const QString name = row->findChild<TooltipText *>(u"proxyGroupName"_s)->text();
            EXPECT_EQ(row->property("valid").toBool(), expected.value(name)) << name.toStdString();
            EXPECT_EQ(row->findChild<QWidget *>(u"infoMessageButton"_s) != nullptr, !expected.value(name))
                << name.toStdString();
        }
        // Without an icon the row shows the fallback icon.
        const auto *icon = view->rows().first()->findChild<CommonTargetIcon *>();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->kind(), CommonTargetIcon::Kind::defaultIcon);
    }

    TEST_F(CustomProxyGroupsTest, DraggingTheHandleReordersTheStoredGroups)
    {
        seed({ groupsTestGroup(1, u"A"_s), groupsTestGroup(2, u"B"_s), groupsTestGroup(3, u"C"_s) });
        openList();
        ASSERT_TRUE(TestWait::until([&] { return view->rows().size() == 3; }));
        // The second argument is a slot in the list as it was before the move, from 0 up to its
        // length. Moving 0 to 3 in A, B, C puts A after C; moving 2 to 0 in B, C, A brings back
        // the first order.
        view->moveGroup(0, 3);
        EXPECT_TRUE(TestWait::until([&] {
            return storedNames() == QStringList({ u"B"_s, u"C"_s, u"A"_s });
        })) << storedNames().join(u',').toStdString();
        view->moveGroup(2, 0);
        EXPECT_TRUE(TestWait::until([&] { return storedNames() == QStringList({ u"A"_s, u"B"_s, u"C"_s }); }));
        // Real handle: press and hold, then release below the last row (once
        // the stored order keys have settled, so the rows stay).
        ASSERT_TRUE(TestWait::until([&] { return view->rows().size() == 3 && view->groups() == stored(); }));
        // Held weakly, because rows may be rebuilt while the test waits and the handle would go
        // with them.
        QPointer<QAbstractButton> first;
        for (QAbstractButton *handle : view->findChildren<QAbstractButton *>(u"proxyGroupDragHandle"_s))
            if (handle->property("groupIndex").toInt() == 0)
                first = handle;
        ASSERT_NE(first, nullptr);
        // Pressed where the user sees it: once the new rows are laid out.
        ASSERT_TRUE(TestWait::until([&] { return first && first->size() == first->sizeHint(); }));
        // The drag starts while the button is held down, so the test waits for it to begin before
        // it moves the pointer.
        QTest::mousePress(first, Qt::LeftButton);
        ASSERT_TRUE(TestWait::until([&] { return view->isDragging(); }));
        ASSERT_FALSE(first.isNull()); // the pressed handle stays while held
        // The lifted row is drawn, decorated as dragged, and follows the pointer.
        auto *lifted = view->findChild<ProxyDecoratorProvider *>();
        ASSERT_NE(lifted, nullptr);
        EXPECT_TRUE(lifted->isVisible());
        auto *liftedRow = lifted->findChild<DecorationListItem *>(u"proxyGroupRow"_s);
        ASSERT_NE(liftedRow, nullptr);
        EXPECT_TRUE(liftedRow->isDragged());
        EXPECT_EQ(liftedRow->findChild<TooltipText *>(u"proxyGroupName"_s)->text(), u"A"_s);
        // Starting heights, kept to show later that the lifted row went down and the second row
        // went up.
        const int liftedTop = lifted->y();
        QWidget *second = view->rows().at(1);
        const int secondTop = second->mapTo(view, QPoint(0, 0)).y();
        QWidget *last = view->rows().last();
        // A point just inside the lower edge of the last row, taken through screen coordinates
        // into the handle's own, because a mouse event carries its position relative to the widget
        // that receives it.
        const QPoint below = first->mapFromGlobal(last->mapToGlobal(QPoint(10, last->height() - 2)));
        // The handle holds the pointer's grab: the moves go to it.
        QMouseEvent move(QEvent::MouseMove, QPointF(below), QPointF(first->mapToGlobal(below)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);

        QApplication::sendEvent(first, &move);
        // Asks for more than one row height of travel, so a slight shift does not pass for
        // following the pointer.
        EXPECT_TRUE(TestWait::until([&] { return lifted->y() > liftedTop + last->height(); }))
            << liftedTop << " -> " << lifted->y();
        // The rows below make room: the gap goes where the row would land.
        EXPECT_TRUE(TestWait::until([&] { return second->mapTo(view, QPoint(0, 0)).y() < secondTop; }));
        QTest::mouseRelease(first, Qt::LeftButton, {}, below);
        // The lifted row is taken away after the drop, and the stored order then equals a move
        // from index 0 to slot 3.
        EXPECT_TRUE(TestWait::until([&] { return view->findChild<ProxyDecoratorProvider *>() == nullptr; }));
        EXPECT_TRUE(TestWait::until([&] {
            return storedNames() == QStringList({ u"B"_s, u"C"_s, u"A"_s });
        })) << storedNames().join(u',').toStdString();
    }

    TEST_F(CustomProxyGroupsTest, EditorFieldsRoundTripIntoTheBuffer)
    {
        openList();
        AddOrEditProxyGroupNestedSheet *sheet = openSheet([&] { view->openAdd(); });
        ASSERT_NE(sheet, nullptr);
        EditProxyGroupView *editor = sheet->editor();
        EXPECT_TRUE(editor->isNewGroup());
        // A new group starts from the template, and since it is not stored yet there is no delete
        // row.
        EXPECT_EQ(sheet->scope()->group(), CustomProxyGroupsView::newGroupTemplate());
        EXPECT_EQ(editor->findChild<QWidget *>(u"groupDeleteRow"_s), nullptr);

        // Each entry types into one field and reads one value back from the buffer. Unset values
        // read as "-" or -1, so they cannot be mistaken for an emptied text or a zero.
        const struct
        {
            QString input;
            QString typed;
            std::function<QVariant(const ProxyGroup &)> read;
            QVariant expected;
        } fields[] = {
            { u"groupNameInput"_s, u"Media"_s, [](const ProxyGroup &g) { return QVariant(g.name); }, u"Media"_s },
            { u"groupFilterInput"_s, u"HK|JP"_s,
                [](const ProxyGroup &g) { return QVariant(g.filter.value_or(u"-"_s)); }, u"HK|JP"_s },
            { u"groupTestUrlInput"_s, u"https://t.example/x"_s,
                [](const ProxyGroup &g) { return QVariant(g.url.value_or(u"-"_s)); }, u"https://t.example/x"_s },
            { u"groupIntervalInput"_s, u"3a0b0"_s,
                [](const ProxyGroup &g) { return QVariant(g.interval.value_or(-1)); }, QVariant(qint64(300)) },
            { u"groupMaxFailedTimesInput"_s, u"-5"_s,
                [](const ProxyGroup &g) { return QVariant(g.maxFailedTimes.value_or(-1)); }, QVariant(qint64(5)) },
        };
        for (const auto &field : fields) {
            QLineEdit *input = editor->input(field.input);
            ASSERT_NE(input, nullptr) << field.input.toStdString();
            // Typed key by key so that the field's own filter applies: the interval keeps the
            // digits of 3a0b0 and becomes 300, while -5 loses its sign and becomes 5.
            QTest::keyClicks(input, field.typed);
            // Read straight after typing, with no wait and no clock step: the fields write to the
            // buffer at once.
            EXPECT_EQ(field.read(sheet->scope()->group()), field.expected) << field.input.toStdString();
        }
        // An emptied number is unset; an emptied text is an empty text (a change).
        QLineEdit *interval = editor->input(u"groupIntervalInput"_s);
        interval->selectAll();
        QTest::keyClick(interval, Qt::Key_Backspace);
        EXPECT_EQ(sheet->scope()->group().interval, std::nullopt);
        QLineEdit *filter = editor->input(u"groupFilterInput"_s);
        filter->selectAll();
        QTest::keyClick(filter, Qt::Key_Backspace);
        EXPECT_EQ(sheet->scope()->group().filter, std::optional<QString>(QString()));

        // Switches store the opposite of what they show.
        auto *hidden = editor->findChild<QAbstractButton *>(u"groupHiddenSwitch"_s);
        ASSERT_NE(hidden, nullptr);
        hidden->click();
        EXPECT_EQ(sheet->scope()->group().hidden, std::optional<bool>(true));
        hidden->click();
        // The second click stores false and does not return to unset, so a switch that was touched
        // leaves a value behind.
        EXPECT_EQ(sheet->scope()->group().hidden, std::optional<bool>(false));

        // The type dialog stores the chosen type; a dismissed one changes nothing.
        h.ui.dialogAnswer = u"LoadBalance"_s;
        // The fake UI answers the dialog with the type's name, which the editor turns into the
        // enum value. The invalid QVariant set afterwards is what a dismissed dialog gives.
        runTask(editor->chooseType());
        EXPECT_EQ(sheet->scope()->group().type, GroupType::LoadBalance);
        h.ui.dialogAnswer = QVariant();
        runTask(editor->chooseType());
        EXPECT_EQ(sheet->scope()->group().type, GroupType::LoadBalance);
    }

    TEST_F(CustomProxyGroupsTest, SavingChecksTheNameAndRefusesDuplicates)
    {
        seed({ groupsTestGroup(1, u"Taken"_s, { u"HK"_s }), groupsTestGroup(2, u"Other"_s, { u"JP"_s }) });
        ProxyGroup fresh = CustomProxyGroupsView::newGroupTemplate();
        // With a member in place, the refusals below can come only from the name and not from the
        // check for groups with nothing to choose from.
        fresh.proxies = QStringList { u"DIRECT"_s };
        auto scope = scopeFor(fresh);
        const AppLocalizations texts = AppLocalizations::current();

        EXPECT_FALSE(saveProxyGroup(*scope));
        EXPECT_EQ(lastMessage(), texts.proxyGroupNameEmpty());
        scope->update([](ProxyGroup g) {
            g.name = u"Taken"_s;
            return g;
        });
        EXPECT_FALSE(saveProxyGroup(*scope));
        EXPECT_EQ(lastMessage(), texts.proxyGroupNameDuplicate());
        scope->update([](ProxyGroup g) {
            g.name = u"   "_s;
            return g;
        });
        // The name is not trimmed: three spaces are neither empty nor a duplicate, so the group is
        // stored with them.
        EXPECT_TRUE(saveProxyGroup(*scope));
        ASSERT_TRUE(TestWait::until([&] { return stored().size() == 3; }));
        EXPECT_EQ(stored().last().name, u"   "_s);
        // The id comes from the services' counter, whose first value is 501.
        EXPECT_GT(stored().last().id.value(), 500);

        // Renaming onto another group's name is refused as well.
        auto rename = scopeFor(stored().at(1));
        // The buffer holds the stored group Other with its own id, so the name Taken belongs to a
        // different group and clashes. A refused save leaves the store as it was.
        rename->update([](ProxyGroup g) {
            g.name = u"Taken"_s;
            return g;
        });
        EXPECT_FALSE(saveProxyGroup(*rename));
        EXPECT_EQ(lastMessage(), texts.proxyGroupNameDuplicate());
        EXPECT_EQ(storedNames(), QStringList({ u"Taken"_s, u"Other"_s, u"   "_s }));
    }

    TEST_F(CustomProxyGroupsTest, LeavingTheSheetAsksOnlyAboutChanges)
    {
        seed({ groupsTestGroup(1, u"Kept"_s) });
        openList();
        const AppLocalizations texts = AppLocalizations::current();

        // Unchanged: back closes at once.
        AddOrEditProxyGroupNestedSheet *sheet = openSheet([&] { view->openAdd(); });
        // Taken before going back, because closing deletes the sheet; from then on the plain
        // pointer must not be used until it is set again.
        QPointer<AddOrEditProxyGroupNestedSheet> first(sheet);
        runTask(sheet->handleBack());
        EXPECT_TRUE(TestWait::until([&] { return first.isNull(); }));
        EXPECT_TRUE(h.ui.messages.isEmpty());

        // Typed and emptied again: still a change; cancel drops it.
        sheet = openSheet([&] { view->openAdd(); });
        QLineEdit *filter = sheet->editor()->input(u"groupFilterInput"_s);
        // The filter goes from unset to an empty text, so the buffer differs from its seed
        // although the field looks as it did before.
        QTest::keyClicks(filter, u"x"_s);
        QTest::keyClick(filter, Qt::Key_Backspace);
        // Cancelling the save question means leaving without saving, not staying.
        h.ui.answer = false;
        QPointer<AddOrEditProxyGroupNestedSheet> second(sheet);
        runTask(sheet->handleBack());
        EXPECT_EQ(lastMessage(), texts.dataChangedSave());
        EXPECT_TRUE(TestWait::until([&] { return second.isNull(); }));
        EXPECT_EQ(storedNames(), QStringList({ u"Kept"_s }));

        // Confirm with an empty name: the message, and the sheet stays.
        sheet = openSheet([&] { view->openAdd(); });
        // One changed field is enough to bring up the save question, and with the name still empty
        // the confirmed save has to fail.
        sheet->scope()->update([](ProxyGroup g) {
            g.hidden = true;
            return g;
        });
        h.ui.answer = true;
        runTask(sheet->handleBack());
        EXPECT_EQ(lastMessage(), texts.proxyGroupNameEmpty());
        EXPECT_TRUE(sheet->sheet()->isVisible());

        // A tap outside over an inner page asks first; cancelling keeps both pages.
        sheet->editor()->openMembers(GroupMemberKind::proxies);
        // The member page is pushed on top of the editor, which takes the depth from 1 to 2.
        ASSERT_TRUE(TestWait::until([&] { return sheet->stack()->depth() == 2; }));
        // The question here is about leaving the window and not about saving, so the same `false`
        // now means stay.
        h.ui.answer = false;
        runTask(sheet->handleOutsideTap());
        EXPECT_EQ(lastMessage(), texts.confirmExitWindow());
        EXPECT_EQ(sheet->stack()->depth(), 2);
        // Back closes the inner page only.
        runTask(sheet->handleBack());
        EXPECT_TRUE(TestWait::until([&] { return sheet->stack()->depth() == 1; }));
        EXPECT_TRUE(sheet->sheet()->isVisible());
        // Confirm saves (once named, with a member) and closes.
        sheet->scope()->update([](ProxyGroup g) {
            // Both fields are needed: saving refuses an empty name and also a group without
            // members.
            g.name = u"Saved"_s;
            g.proxies = QStringList { u"HK"_s };
            return g;
        });
        h.ui.answer = true;
        QPointer<AddOrEditProxyGroupNestedSheet> third(sheet);
        runTask(sheet->handleOutsideTap());
        EXPECT_TRUE(TestWait::until([&] { return third.isNull(); }));
        EXPECT_TRUE(TestWait::until([&] { return storedNames() == QStringList({ u"Kept"_s, u"Saved"_s }); }));
    }

    TEST_F(CustomProxyGroupsTest, DeletingClosesTheSheetWithoutTheSaveQuestion)
    {
        seed({ groupsTestGroup(1, u"Gone"_s), groupsTestGroup(2, u"Stays"_s) });
        openList();
        ASSERT_TRUE(TestWait::until([&] { return view->groups().size() == 2; }));
        AddOrEditProxyGroupNestedSheet *sheet = openSheet([&] { view->openEdit(view->groups().first()); });
        EXPECT_FALSE(sheet->editor()->isNewGroup());
        ASSERT_NE(sheet->editor()->findChild<QWidget *>(u"groupDeleteRow"_s), nullptr);
        // An unsaved change, which would bring up the save question if deleting left the sheet by
        // the normal way back.
        sheet->scope()->update([](ProxyGroup g) {
            g.lazy = true;
            return g;
        });
        QPointer<AddOrEditProxyGroupNestedSheet> open(sheet);
        h.ui.answer = true;
        runTask(sheet->editor()->deleteGroup());
        EXPECT_TRUE(TestWait::until([&] { return open.isNull(); }));
        // The whole list of messages is compared, so a save question after the delete question
        // would show up as a second entry.
        EXPECT_EQ(messages(), QStringList({ AppLocalizations::current().confirmDeleteProxyGroup() }));
        EXPECT_TRUE(TestWait::until([&] { return storedNames() == QStringList({ u"Stays"_s }); }));
    }

    TEST_F(CustomProxyGroupsTest, DeletingRemovesTheGroupTheSheetWasOpenedOnWhateverItsNameFieldSays)
    {
        // An unsaved rename onto another group's name, or onto a name no
        // group has, deletes neither that group nor nothing: the one opened.
        const struct
        {
            QString typed;
            QStringList left;
        } cases[] = {
            { u"B"_s, { u"B"_s } },
            { u"Nowhere"_s, { u"B"_s } },
        };
        for (const auto &entry : cases) {
            SCOPED_TRACE(entry.typed.toStdString());
            // A braced list is evaluated from left to right, so A and B get 501 and 502 in the
            // first case, then 503 and 504 in the second.
            seed({ groupsTestGroup(++lastId, u"A"_s, { u"HK"_s }), groupsTestGroup(++lastId, u"B"_s, { u"JP"_s }) });
            // The list opened for the first case stays open for the second.
            if (!view)
                openList();
            ASSERT_TRUE(TestWait::until([&] { return view->groups().size() == 2; }));
            AddOrEditProxyGroupNestedSheet *sheet = openSheet([&] { view->openEdit(view->groups().first()); });
            ASSERT_NE(sheet, nullptr);
            QLineEdit *name = sheet->editor()->input(u"groupNameInput"_s);
            name->selectAll();
            QTest::keyClicks(name, entry.typed);
            // Confirms that the buffer already carries the new name; otherwise the delete would
            // not be tested against a rename at all.
            ASSERT_EQ(sheet->scope()->group().name, entry.typed);
            QPointer<AddOrEditProxyGroupNestedSheet> open(sheet);
            h.ui.answer = true;
            runTask(sheet->editor()->deleteGroup());
            EXPECT_TRUE(TestWait::until([&] { return open.isNull(); }));
            EXPECT_TRUE(TestWait::until([&] { return storedNames() == entry.left; }))
                << storedNames().join(u',').toStdString();
            // The next case starts from an empty list.
            h.container->notifier(proxyGroupsProvider(profileId)).del(u"B"_s);
            // The view must be empty as well as the store, or the next case could open its sheet
            // on a group left over from this one.
            ASSERT_TRUE(TestWait::until([&] { return stored().isEmpty() && view->groups().isEmpty(); }));
        }
    }

    TEST_F(CustomProxyGroupsTest, SavingRefusesAGroupWithNothingToChooseFrom)
    {
        const AppLocalizations texts = AppLocalizations::current();
        const struct
        {
            const char *what;
            std::function<void(ProxyGroup &)> members;
            bool saved;
        } cases[] = {
            { "no members, no providers", [](ProxyGroup &) {}, false },
            { "empty lists",
                [](ProxyGroup &g) {
                    // Present but empty lists have to be refused just like unset ones.
                    g.proxies = QStringList();
                    g.use = QStringList();
                },
                false },
            { "a proxy", [](ProxyGroup &g) { g.proxies = QStringList { u"DIRECT"_s }; }, true },
            { "a provider", [](ProxyGroup &g) { g.use = QStringList { u"p1"_s }; }, true },
            { "every proxy", [](ProxyGroup &g) { g.includeAllProxies = true; }, true },
            { "every provider", [](ProxyGroup &g) { g.includeAllProviders = true; }, true },
            { "everything", [](ProxyGroup &g) { g.includeAll = true; }, true },
        };
        int named = 0;
        for (const auto &entry : cases) {
            SCOPED_TRACE(entry.what);
            ProxyGroup group = CustomProxyGroupsView::newGroupTemplate();
            // The names run from Group 1 to Group 7, so neither the empty name check nor the
            // duplicate check can get in the way of the one tested here.
            group.name = u"Group %1"_s.arg(++named);
            entry.members(group);
            auto scope = scopeFor(group);
            // Read anew for each case, since the five accepted cases each add one group.
            const qsizetype before = stored().size();
            // Cleared so that the message read below belongs to this case.
            h.ui.messages.clear();
            EXPECT_EQ(saveProxyGroup(*scope), entry.saved);
            if (entry.saved) {
                EXPECT_TRUE(h.ui.messages.isEmpty());
                EXPECT_TRUE(TestWait::until([&] { return stored().size() == before + 1; }));
            } else {
                // The reason, and the sheet's buffer untouched for the user to fix.
                EXPECT_EQ(lastMessage(), texts.proxyGroupMembersEmpty());
                EXPECT_EQ(scope->group(), group);
                EXPECT_EQ(stored().size(), before);
            }
        }
    }

    TEST_F(CustomProxyGroupsTest, AbnormalMarksShowTheirMessageWithCancelAndConfirm)
    {
        // One unknown proxy and one unknown provider, so the group's row in the list and both
        // member rows in its sheet carry a mark.
        seed({ groupsTestGroup(1, u"Ghostly"_s, { u"Ghost"_s }, { u"p9"_s }) });
        openList();
        ASSERT_TRUE(TestWait::until([&] { return view->rows().size() == 1; }));
        const AppLocalizations texts = AppLocalizations::current();
        // Checks that a row's mark is drawn in the error colour, then clicks it. A failed ASSERT
        // leaves only the lambda; the missing click would then show as a missing message in the
        // count further down.
        auto pressMark = [&](QWidget *row) {
            auto *mark = row->findChild<QWidget *>(u"infoMessageButton"_s);
            EXPECT_NE(mark, nullptr);
            if (!mark)
                return;
            auto *button = mark->findChild<material::IconButton *>();
            ASSERT_NE(button, nullptr);
            // Drawn in the theme's error colour.
            const QColor error = material::Theme::instance().color(&material::ColorScheme::error);
            const QImage drawn = button->grab().toImage();
            bool inError = false;
            for (int y = 0; y < drawn.height() && !inError; ++y)
                for (int x = 0; x < drawn.width() && !inError; ++x) {
                    const QColor pixel = drawn.pixelColor(x, y);
                    // Accepts nearly opaque pixels whose channels are each at most 11 away from
                    // the theme's, so a channel of 100 takes 89 to 111. Blended edge pixels may
                    // miss that, but one matching pixel is enough and ends both loops.
                    inError = pixel.alpha() > 200 && std::abs(pixel.red() - error.red()) < 12
                        && std::abs(pixel.green() - error.green()) < 12 && std::abs(pixel.blue() - error.blue()) < 12;
                }
            EXPECT_TRUE(inError) << "no pixel in the error colour";
            button->click();
        };
        // Pressed before the sheet is opened, so the group's message is the first of the three
        // compared below.
        pressMark(view->rows().first());
        AddOrEditProxyGroupNestedSheet *sheet = openSheet([&] { view->openEdit(view->groups().first()); });
        ASSERT_NE(sheet, nullptr);
        for (const QString &name : { u"groupProxiesRow"_s, u"groupProvidersRow"_s }) {
            auto *row = sheet->editor()->findChild<DecorationListItem *>(name);
            ASSERT_NE(row, nullptr);
            // The row is drawn in the error style, not as a selected one.
            EXPECT_TRUE(row->isError()) << name.toStdString();
            pressMark(row);
        }
        // One mark in the list and two in the sheet were pressed, and their messages are compared
        // in that order.
        ASSERT_TRUE(TestWait::until([&] { return h.ui.messages.size() == 3; }));
        const QStringList expected { texts.proxyGroupDetectedAbnormal(), texts.proxyDetectedAbnormal(),
            texts.proxyProviderDetectedAbnormal() };
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const auto &message = h.ui.messages.at(i);
            EXPECT_EQ(message.message, expected.at(i));
            EXPECT_EQ(message.title, texts.tip());
            EXPECT_TRUE(message.cancelable) << message.message.toStdString();
        }
    }

    TEST_F(CustomProxyGroupsTest, RemovalsLandOnceAfterTheTapsStop)
    {
        // The group is not seeded: the page edits the scope's buffer, and nothing in this test
        // looks at the store.
        auto scope = scopeFor(groupsTestGroup(-1, u"G"_s, { u"DIRECT"_s, u"HK"_s, u"JP"_s, u"US"_s }));
        auto *page = new EditGroupMembersView(scope, GroupMemberKind::proxies, window.get());
        page->show();
        int updates = 0;
        // Counts changes of the buffer, which tells one joined write from three separate ones.
        auto counting = scope->buffer().listen(proxyGroupProvider, nullptr, [&](const ProxyGroup &) { ++updates; });
        // Subtitles and validity come from the configuration.
        const auto &rows = page->list()->entries();
        ASSERT_EQ(rows.size(), 4);
        EXPECT_EQ(rows.at(0).subtitle, u"direct"_s);
        EXPECT_EQ(rows.at(1).subtitle, u"ss"_s);
        EXPECT_FALSE(rows.at(1).invalid);

        // Each tap starts the 850 ms delay again. The taps come at 0, 200 and 400 ms, so the
        // single write falls at 1,250 ms.
        page->remove(u"DIRECT"_s);
        h.clock.advance(200ms);
        page->remove(u"HK"_s);
        h.clock.advance(200ms);
        page->remove(u"JP"_s);
        EXPECT_EQ(page->list()->entries().size(), 1); // the rows leave at once
        // The list already shows the pending state: the one row left is both first and last,
        // although the buffer still holds four names.
        EXPECT_EQ(page->list()->entries().first().position, ItemPosition::startAndEnd);
        h.clock.advance(849ms); // 1,249 ms after the first tap
        EXPECT_EQ(updates, 0);
        h.clock.advance(1ms);
        EXPECT_EQ(updates, 1);
        EXPECT_EQ(scope->group().proxies, QStringList { u"US"_s });

        // A removal tapped just before leaving is applied when the page closes.
        scope->update([](ProxyGroup g) {
            g.proxies = QStringList { u"HK"_s, u"JP"_s, u"US"_s };
            return g;
        });
        page->remove(u"JP"_s);
        // Deleted while the delay is still running, so the page has to write the removal on its
        // way out.
        delete page;
        EXPECT_EQ(scope->group().proxies, (QStringList { u"HK"_s, u"US"_s }));
        // Well past the 850 ms, to see that the deleted page makes no late change.
        h.clock.advance(2s);
        EXPECT_EQ(scope->group().proxies, (QStringList { u"HK"_s, u"US"_s }));
    }

    TEST_F(CustomProxyGroupsTest, MemberPageReordersTogglesAndMarksUnknownNames)
    {
        // Mine is stored while Auto is known only to the configuration; the validity checks below
        // rest on that difference.
        seed({ groupsTestGroup(1, u"Mine"_s) });
        auto scope = scopeFor(groupsTestGroup(-1, u"G"_s, { u"HK"_s, u"JP"_s, u"Auto"_s, u"Mine"_s }));
        auto *page = new EditGroupMembersView(scope, GroupMemberKind::proxies, window.get());
        page->show();
        // The target is a slot counted before the move, as in the list view. HK leaves index 0 for
        // slot 3 and ends at index 2, because the names before that slot move up by one.
        page->reorder(0, 3); // the first below the third
        EXPECT_EQ(scope->group().proxies, (QStringList { u"JP"_s, u"Auto"_s, u"HK"_s, u"Mine"_s }));
        // A group only of the configuration shows its type but is not a valid member.
        const NameListEntry autoRow = page->list()->entries().at(1);
        EXPECT_EQ(autoRow.subtitle, u"url-test"_s);
        EXPECT_TRUE(autoRow.invalid);
        EXPECT_FALSE(page->list()->entries().at(3).invalid);
        // A stored group has no subtitle on this page, although the page for adding members shows
        // its type.
        EXPECT_EQ(page->list()->entries().at(3).subtitle, QString());

        // Toggling changes the flag alone. The four named members stay in the buffer, and
        // switching off stores false rather than unsetting the flag.
        page->toggleIncludeAll();
        EXPECT_EQ(scope->group().includeAllProxies, std::optional<bool>(true));
        EXPECT_EQ(scope->group().proxies->size(), 4);
        page->toggleIncludeAll();
        EXPECT_EQ(scope->group().includeAllProxies, std::optional<bool>(false));
        EXPECT_EQ(scope->group().proxies->size(), 4);
        delete page;
    }

    TEST_F(CustomProxyGroupsTest, AdditionsLandOncePerSectionInTapOrder)
    {
        seed({ groupsTestGroup(1, u"Mine"_s), groupsTestGroup(2, u"Yours"_s) });
        // The group's own name is never offered, also when a proxy has it.
        auto scope = scopeFor(groupsTestGroup(-1, u"JP"_s, { u"HK"_s }));
        auto *page = new AddGroupMembersView(scope, GroupMemberKind::proxies, window.get());
        page->show();
        QStringList offered;
        // Joins section, name and subtitle into one text, such as proxies:US/trojan, so a single
        // comparison covers both content and order. Entries of any other kind are skipped.
        for (const NameListEntry &entry : page->list()->entries())
            if (entry.kind == NameListEntry::Kind::row)
                offered.append(entry.section + u':' + entry.name + u'/' + entry.subtitle);
        // HK is left out because it is a member already and JP because it is the group's own name,
        // which leaves US as the one proxy. Auto is not offered either, being in the configuration
        // but not in the store.
        EXPECT_EQ(offered,
            QStringList({ u"targets:DIRECT/direct"_s, u"targets:REJECT/reject"_s, u"groups:Mine/select"_s,
                u"groups:Yours/select"_s, u"proxies:US/trojan"_s }));

        int updates = 0;
        auto counting = scope->buffer().listen(proxyGroupProvider, nullptr, [&](const ProxyGroup &) { ++updates; });
        // Each section has its own delay of 350 ms after its last tap. Groups are tapped at 0 and
        // 100 ms and targets at 100 ms, so both writes fall at 450 ms and `updates` goes from 0 to
        // 2 in one step.
        page->add(u"Yours"_s, u"groups"_s);
        h.clock.advance(100ms);
        page->add(u"Mine"_s, u"groups"_s);
        page->add(u"REJECT"_s, u"targets"_s);
        h.clock.advance(349ms);
        EXPECT_EQ(updates, 0);
        h.clock.advance(1ms);
        EXPECT_EQ(updates, 2);
        EXPECT_EQ(scope->group().proxies, (QStringList { u"HK"_s, u"Yours"_s, u"Mine"_s, u"REJECT"_s }));

        // Once every group and proxy is in, only "No data" is shown.
        EXPECT_FALSE(page->showsNoData());
        // DIRECT and US are the last two names on offer and sit in different sections, so two
        // delays are running when the page is deleted.
        page->add(u"DIRECT"_s, u"targets"_s);
        page->add(u"US"_s, u"proxies"_s);
        page->add(u"US"_s, u"proxies"_s); // a second tap adds nothing more
        delete page; // leaving applies both sections, in the order their delays would end
        EXPECT_EQ(scope->group().proxies,
            (QStringList { u"HK"_s, u"Yours"_s, u"Mine"_s, u"REJECT"_s, u"DIRECT"_s, u"US"_s }));
        // A new page over the same buffer, so it starts from what the deleted one wrote. Each name
        // is now either a member or the group's own.
        auto *again = new AddGroupMembersView(scope, GroupMemberKind::proxies, window.get());
        EXPECT_TRUE(again->showsNoData());
        delete again;
    }

    TEST_F(CustomProxyGroupsTest, ProviderPagesEditUseTheSameWay)
    {
        auto scope = scopeFor(groupsTestGroup(-1, u"G"_s, { u"HK"_s }, { u"p9"_s }));
        auto *members = new EditGroupMembersView(scope, GroupMemberKind::providers, window.get());
        members->show();
        ASSERT_EQ(members->list()->entries().size(), 1);
        // The configuration has p1 and p2 but no p9.
        EXPECT_TRUE(members->list()->entries().first().invalid);
        // Both pages share one scope, so the names added here are the ones the member page removes
        // later.
        auto *add = new AddGroupMembersView(scope, GroupMemberKind::providers, window.get());
        // Providers are added without a section and so share one delay: taps at 0 and 100 ms land
        // at 450 ms, in the order of the taps.
        add->add(u"p2"_s, {});
        h.clock.advance(100ms);
        add->add(u"p1"_s, {});
        h.clock.advance(350ms);
        EXPECT_EQ(scope->group().use, (QStringList { u"p9"_s, u"p2"_s, u"p1"_s }));
        // With p1 and p2 added, the configuration has no provider left to offer.
        EXPECT_TRUE(add->showsNoData());
        delete add;

        // The same 850 ms as for proxies. The second tap at 300 ms moves the write to 1,150 ms, so
        // at 1,149 ms all three names are still in the buffer.
        members->remove(u"p9"_s);
        h.clock.advance(300ms);
        members->remove(u"p2"_s);
        h.clock.advance(849ms);
        EXPECT_EQ(scope->group().use->size(), 3);
        h.clock.advance(1ms);
        EXPECT_EQ(scope->group().use, QStringList { u"p1"_s });
        members->toggleIncludeAll();
        EXPECT_EQ(scope->group().includeAllProviders, std::optional<bool>(true));
        // Editing providers leaves the group's proxies alone.
        EXPECT_EQ(scope->group().proxies, QStringList { u"HK"_s });
        delete members;
    }

    TEST_F(CustomProxyGroupsTest, IconPageFiltersRecordsAndPreviewsLoopbackImages)
    {
        TestHttpServer server;
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        server.route(u"/icon.png"_s, TestHttpResponse::ok(png));
        server.route(u"/icon.svg"_s,
            TestHttpResponse::ok("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                                 "<rect width='8' height='8' fill='blue'/></svg>"));
        HttpClient client;
        FileCache cache(dir.filePath(u"icons"_s), client);
        GroupsTestIcons icons(cache);
        // Stored one after the other, and the page lists the latest first, so two.png comes out on
        // top.
        for (const QString &path : { u"/one.png"_s, u"/two.png"_s })
            ASSERT_TRUE(runTask(database.iconRecordsDao().put(server.url(path).toString())));

        IconEditServices iconServices { &database, &h.debouncer, &icons };
        auto *page = new IconEditView(iconServices, QString(), window.get());
        page->show();
        EXPECT_TRUE(TestWait::until([&] { return page->records().size() == 2; }));
        EXPECT_EQ(page->records().first(), server.url(u"/two.png"_s).toString());
        // Opening the page counts as the first refresh, so the counts below start from 1.
        EXPECT_EQ(page->refreshCount(), 1);

        // One refresh per 600 ms of quiet.
        QTest::keyClicks(page->field(), u"one"_s);
        // The three keys are typed without the clock moving, so they share one delay and lead to
        // one refresh at 600 ms.
        h.clock.advance(599ms);
        EXPECT_EQ(page->refreshCount(), 1);
        h.clock.advance(1ms);
        EXPECT_EQ(page->refreshCount(), 2);
        // The text also filters the records: of the two stored addresses, the one for one.png
        // contains it.
        EXPECT_TRUE(TestWait::until([&] { return page->records().size() == 1; }));
        EXPECT_FALSE(page->preview()->hasPicture()); // not an address

        const struct
        {
            QString path;
            bool shown;
        } previews[] = {
            { u"/icon.png"_s, true },
            { u"/icon.svg"_s, true },
        };
        // A PNG and an SVG must both get from the server to the preview, after the same 600 ms of
        // quiet as the filter.
        for (const auto &entry : previews) {
            page->field()->setText(server.url(entry.path).toString());
            h.clock.advance(600ms);
            EXPECT_TRUE(TestWait::until([&] { return page->preview()->hasPicture() == entry.shown; }))
                << entry.path.toStdString();
        }
        // A scheme without a host is no usable address, so the preview must let go of the SVG it
        // has just shown.
        page->field()->setText(u"http://"_s);
        h.clock.advance(600ms);
        EXPECT_TRUE(TestWait::until([&] { return page->preview()->file().isEmpty(); }));
        // Deleted here because its services point at the icon source and the cache above. Those
        // are locals of this test, while the parent window belongs to the fixture and lives
        // longer.
        delete page;
    }

    TEST_F(CustomProxyGroupsTest, IconPageReturnsTheTextOnlyThroughItsOwnBack)
    {
        openList();
        seed({ groupsTestGroup(1, u"Iconic"_s) });
        ASSERT_TRUE(TestWait::until([&] { return view->groups().size() == 1; }));
        AddOrEditProxyGroupNestedSheet *sheet = openSheet([&] { view->openEdit(view->groups().first()); });
        // Connected rather than run to its end: the edit goes on until its page is popped, which
        // the test itself does further down.
        QCoro::connect(sheet->editor()->editIcon(), sheet->editor(), [] {});
        IconEditView *icon = nullptr;
        ASSERT_TRUE(TestWait::until([&] {
            // Searched for in the current page, so the wait goes on until the icon page is really
            // on top.
            icon = sheet->stack()->currentPage()->findChild<IconEditView *>();
            return icon != nullptr;
        }));
        icon->field()->setText(u"https://i.example/a.png"_s);
        // The sheet's back pops the page without a result.
        runTask(sheet->handleBack());
        ASSERT_TRUE(TestWait::until([&] { return sheet->stack()->depth() == 1; }));
        // The typed address is dropped and the icon stays unset.
        EXPECT_EQ(sheet->scope()->group().icon, std::nullopt);

        QCoro::connect(sheet->editor()->editIcon(), sheet->editor(), [] {});
        ASSERT_TRUE(TestWait::until([&] {
            icon = sheet->stack()->currentPage()->findChild<IconEditView *>();
            return icon && sheet->stack()->depth() == 2;
        }));
        icon->field()->setText(u"https://i.example/b.png"_s);
        QAbstractButton *back = nullptr;
        // More than one button may carry this name, so the one that is visible and lies inside the
        // current page is taken.
        for (auto *button : sheet->sheet()->findChildren<QAbstractButton *>(u"sheetBackButton"_s))
            if (button->isVisible() && sheet->stack()->currentPage()->isAncestorOf(button))
                back = button;
        ASSERT_NE(back, nullptr);
        back->click();
        EXPECT_TRUE(TestWait::until(
            [&] { return sheet->scope()->group().icon == std::optional<QString>(u"https://i.example/b.png"_s); }));
        // An emptied field gives an empty icon.
        QCoro::connect(sheet->editor()->editIcon(), sheet->editor(), [] {});
        ASSERT_TRUE(TestWait::until([&] {
            icon = sheet->stack()->currentPage()->findChild<IconEditView *>();
            return icon && sheet->stack()->depth() == 2;
        }));
        icon->field()->clear();
        // Pops with the field's text without going through a button.
        icon->popWithText();
        // An empty text, not an unset value, which sets a cleared icon apart from the untouched
        // one left by the sheet's own back.
        EXPECT_TRUE(TestWait::until([&] { return sheet->scope()->group().icon == std::optional<QString>(QString()); }));
    }
}
