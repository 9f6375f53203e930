/*
 * Drives the custom nodes page by its own input field and buttons, then checks the notices, the
 * page and the node file it writes in a temporary directory. A usual test opens a page and waits
 * until it has loaded, sets the input text and presses Add, which waits for changeFinished. The
 * result is then read from two sides: the page's own nodes, and a fresh read of the file through
 * stored(). The page reports through callbacks that add to the fixture's counter and lists, so a
 * page must end before its fixture; the tests hold it in a local for that.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "RunTask.h"
#include "Wait.h"
#include "actions/GlobalState.h"
#include "controls/Button.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Locale.h"
#include "views/detection/MelvoraCustomNodesView.h"
#include "widgets/EmojiText.h"

using namespace Qt::StringLiterals;

namespace
{
    const QString vlessA = u"vless://id-a@a.example:443?security=tls#A"_s;
    const QString trojanB = u"trojan://pw@b.example:8443#B"_s;

    class MelvoraCustomNodesViewTest : public ::testing::Test
    {
    protected:
        // English is loaded because one test compares a notice with the literal "Deleted". The
        // profiles path is only named, not created: a save has to make it, and one test puts a
        // plain file there first.
        MelvoraCustomNodesViewTest()
        {
            AppLocalizations::load(Locale(u"en"_s));
            profiles = dir.filePath(u"profiles"_s);
        }

        std::unique_ptr<MelvoraCustomNodesView> open()
        {
            const QString path = profiles;
            auto page = std::make_unique<MelvoraCustomNodesView>(MelvoraCustomNodesView::Dependencies {
                .file = MelvoraCustomNodesFile([path] { return path; }, {}),
                .apply = [this] { ++applied; },
                .notify = [this](const QString &text) { notices << text; },
                .warn = [this](const QString &text) { warnings << text; },
            });
            page->resize(600, 500);
            const MelvoraCustomNodesView *shown = page.get();
            EXPECT_TRUE(TestWait::until([shown] { return shown->isLoaded(); }));
            return page;
        }

        /// Presses "Add" and waits for the change to end.
        static void pressAdd(MelvoraCustomNodesView &page)
        {
            bool finished = false;
            // Connected before the click, so a change that ends inside click() is seen too.
            QObject::connect(&page, &MelvoraCustomNodesView::changeFinished, &page, [&finished] { finished = true; });
            page.findChild<material::Button *>(u"customNodesAddButton"_s)->click();
            EXPECT_TRUE(TestWait::until([&finished] { return finished; }));
        }

        [[nodiscard]] MelvoraNodes stored() const
        {
            // A new file object for each call reads what is on disk, not what a page remembers;
            // runTask waits for the load to end.
            return runTask(MelvoraCustomNodesFile([path = profiles] { return path; }, {}).load());
        }

        static std::string nameOf(const MelvoraNode &node) { return node.at("name").get<std::string>(); }

        QTemporaryDir dir;
        QString profiles;
        int applied = 0;
        QStringList notices;
        QStringList warnings;
    };
}

TEST_F(MelvoraCustomNodesViewTest, AnEmptyFieldReportsOneLineAndChangesNothing)
{
    auto page = open();
    EXPECT_NE(page->findChild<QWidget *>(u"customNodesEmpty"_s), nullptr);
    pressAdd(*page);
    const AppLocalizations texts = AppLocalizations::current();
    // The whole list is compared, so a second notice would fail the test; an empty field counts as
    // one failed piece.
    EXPECT_EQ(notices, QStringList { texts.mvCustomNodesFailed(1) });
    EXPECT_EQ(applied, 0);
    EXPECT_FALSE(QFile::exists(MelvoraCustomNodes::filePath(profiles)));

    // Nothing recognised keeps the text for mending, and counts each piece.
    page->setInputText(u"nonsense\n\nalso-nonsense"_s);
    pressAdd(*page);
    // The blank line between the two words is no piece of its own: three lines give a count of 2.
    EXPECT_EQ(notices.last(), texts.mvCustomNodesFailed(2));
    EXPECT_EQ(page->inputText(), u"nonsense\n\nalso-nonsense"_s);
}

TEST_F(MelvoraCustomNodesViewTest, RefusedNodesSayWhyUnderTheFieldAndNothingIsStored)
{
    auto page = open();
    const AppLocalizations texts = AppLocalizations::current();
    // Four pieces, of which three have a reason to show: port 0, the plugin and port 99999 each
    // give a line below, while not-a-link is only counted.
    const QString refused = u"trojan://pw@t.example:0#A\n"_s
                            u"ss://aes-256-gcm:pw@s.example:8388?plugin=v2ray-plugin%3Bmode%3Dwebsocket#B\n"_s
                            u"trojan://pw@t.example:99999#C\nnot-a-link"_s;
    page->setInputText(refused);
    pressAdd(*page);
    EXPECT_EQ(notices.last(), texts.mvCustomNodesFailed(4));
    EXPECT_EQ(page->refusalText(),
        texts.mvCustomNodesBadPort(u"0"_s) + u'\n' + texts.mvCustomNodesSsPlugin(u"v2ray-plugin"_s) + u'\n'
            + texts.mvCustomNodesBadPort(u"99999"_s));
    EXPECT_EQ(page->inputText(), refused);
    EXPECT_EQ(applied, 0);
    EXPECT_FALSE(QFile::exists(MelvoraCustomNodes::filePath(profiles)));

    // JSON nested past what the panel client reads is refused, not a crash.
    page->setInputText(QString(75390, u'[') + QString(75390, u']'));
    pressAdd(*page);
    EXPECT_EQ(notices.last(), texts.mvCustomNodesFailed(1));
    EXPECT_EQ(page->refusalText(), texts.mvCustomNodesTooDeep(MelvoraCustomNodes::maxNodeDepth));

    // Beside an added node each reason shows once; a clean add clears them.
    page->setInputText(vlessA + u"\ntrojan://pw@t.example:0#A\ntrojan://pw@u.example:0#B"_s);
    pressAdd(*page);
    EXPECT_EQ(notices.last(), texts.mvCustomNodesAdded(1) + u'\n' + texts.mvCustomNodesFailed(2));
    // Both nodes fail on port 0, so the notice counts 2 while the reason stands once.
    EXPECT_EQ(page->refusalText(), texts.mvCustomNodesBadPort(u"0"_s));
    EXPECT_EQ(stored().size(), 1u);
    page->setInputText(trojanB);
    pressAdd(*page);
    EXPECT_TRUE(page->refusalText().isEmpty());
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(MelvoraCustomNodesViewTest, AddingSavesMergesByNameAndAppliesTheProfile)
{
    auto page = open();
    const AppLocalizations texts = AppLocalizations::current();
    page->setInputText(vlessA + u"\n  broken-line  \n"_s + trojanB);
    pressAdd(*page);
    EXPECT_EQ(notices.last(), texts.mvCustomNodesAdded(2) + u'\n' + texts.mvCustomNodesFailed(1));
    // Two nodes from one press make one apply call, not one for each node.
    EXPECT_EQ(applied, 1);
    // The field is emptied once something was added, even though broken-line failed; with nothing
    // added the text stays.
    EXPECT_TRUE(page->inputText().isEmpty());
    EXPECT_FALSE(page->isBusy());
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(page->findChildren<QWidget *>(u"customNodeCard"_s).size(), 2);

    // The same name again replaces that node in its place and still counts.
    page->setInputText(u"vless://id-new@a2.example:443#A"_s);
    pressAdd(*page);
    EXPECT_EQ(notices.last(), texts.mvCustomNodesAdded(1));
    const MelvoraNodes nodes = stored();
    ASSERT_EQ(nodes.size(), 2u);
    // A's new server sits at index 0 and B still at index 1, so the node was replaced where it
    // stood rather than removed and appended.
    EXPECT_EQ(nodes.at(0).at("server"), "a2.example");
    EXPECT_EQ(nameOf(nodes.at(1)), MelvoraCustomNodes::prefixed("B"));
    EXPECT_EQ(applied, 2);

    // A page opened later shows what the file holds.
    auto again = open();
    EXPECT_EQ(again->nodes().size(), 2u);
}

TEST_F(MelvoraCustomNodesViewTest, MergeByNameKeepsPlacesAndTheLaterTwinWins)
{
    const auto node = [](const char *name, const char *server) {
        return Json { { "name", name }, { "type", "ss" }, { "server", server } };
    };
    // Read in order: c2 goes to the end at index 2, b2 takes b1's place at index 1, c3 takes the
    // place of c2, and d2 is appended, which gives a1, b2, c3, d2.
    const MelvoraNodes merged = MelvoraCustomNodesView::mergedByName(
        { node("a", "1"), node("b", "1") }, { node("c", "2"), node("b", "2"), node("c", "3"), node("d", "2") });
    ASSERT_EQ(merged.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected { { "a", "1" }, { "b", "2" }, { "c", "3" },
        { "d", "2" } };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(nameOf(merged[i]), expected[i].first) << i;
        EXPECT_EQ(merged[i].at("server"), expected[i].second) << i;
    }
}

TEST_F(MelvoraCustomNodesViewTest, DeletingSavesAtOnceAndApplies)
{
    auto page = open();
    page->setInputText(vlessA + u' ' + trojanB);
    pressAdd(*page);
    // Cleared after the add, so the count below is that of the deletion alone.
    applied = 0;
    bool finished = false;
    QObject::connect(page.get(), &MelvoraCustomNodesView::changeFinished, page.get(), [&finished] { finished = true; });
    const QList<QWidget *> cards = page->findChildren<QWidget *>(u"customNodeCard"_s);
    ASSERT_EQ(cards.size(), 2);
    auto *remove = cards.first()->findChild<QAbstractButton *>(u"customNodeDeleteButton"_s);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), AppLocalizations::current().delete_());
    remove->click();
    ASSERT_TRUE(TestWait::until([&finished] { return finished; }));
    EXPECT_EQ(notices.last(), u"Deleted"_s);
    EXPECT_EQ(applied, 1);
    const MelvoraNodes nodes = stored();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nameOf(nodes.front()), MelvoraCustomNodes::prefixed("B"));
    EXPECT_EQ(page->nodes().size(), 1u);
}

TEST_F(MelvoraCustomNodesViewTest, AFailedSaveIsShownAndLosesNothing)
{
    // The profiles "directory" is a file: the save cannot write.
    QFile blocker(profiles);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto page = open();
    page->setInputText(vlessA);
    pressAdd(*page);
    EXPECT_FALSE(page->isBusy());
    EXPECT_TRUE(page->findChild<material::Button *>(u"customNodesAddButton"_s)->isEnabled());
    EXPECT_EQ(page->inputText(), vlessA);
    // After the failure the page's list is still empty, so it does not show a node that the file
    // lacks, and the link is still in the field for another try.
    EXPECT_TRUE(page->nodes().empty());
    EXPECT_EQ(applied, 0);
    ASSERT_FALSE(warnings.isEmpty());
    const QString prefix = u"custom nodes save failed: "_s;
    ASSERT_TRUE(warnings.last().startsWith(prefix));
    // The warning holds the raw error behind a fixed prefix. Taking the expected notice from it
    // keeps the test free of error wording that differs between systems.
    EXPECT_EQ(notices, QStringList { GlobalState::friendlyMessage(warnings.last().mid(prefix.size())) });
}

TEST_F(MelvoraCustomNodesViewTest, ALongNameEndsInAnEllipsisWithItsEmoji)
{
    auto page = open();
    page->setInputText(u"trojan://pw@b.example:8443#"_s + QString(u"🇯🇵%20very%20long%20node%20name%20"_s).repeated(8));
    pressAdd(*page);
    page->show();
    auto *title = page->findChild<EmojiText *>(u"customNodeName"_s);
    ASSERT_NE(title, nullptr);
    // How much text fits is known only once the title has a width, so the cut is checked after
    // layout.
    ASSERT_TRUE(TestWait::until([title] { return title->isVisible() && title->width() > 0; }));
    EXPECT_TRUE(title->isElided());
    EXPECT_TRUE(title->isCut());
    EXPECT_LE(title->height(), title->fontMetrics().height() * 2);
    bool hasEmoji = false;
    for (const EmojiSpan &span : title->spans())
        hasEmoji = hasEmoji || span.emoji;
    EXPECT_TRUE(hasEmoji);
}
