/*
 * Checks that the five rows of the advanced settings page lead to the right pages. The fixture
 * fills a shell context with its own state, clock, paths and ids, and the shell's wiring turns
 * that into the services of the view. A row is found by object name and its page is built straight
 * from the row's delegate, so no navigation takes place and the test owns the result.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AdvancedTestSupport.h"
#include "common/Snowflake.h"
#include "platform/AppPath.h"
#include "views/advanced/AdvancedConfigView.h"
#include "views/shell/ShellPages.h"
#include "widgets/CommonScaffold.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The page as the running client builds it: its services come from the
    /// shell's wiring over the actions' state.
    class AdvancedConfigViewTest : public AdvancedPageTest
    {
    protected:
        AdvancedConfigViewTest()
            : paths(AppPath::Locations { root.filePath(u"home"_s), root.filePath(u"downloads"_s),
                root.filePath(u"tmp"_s), root.filePath(u"bin"_s) })
        {
        }

        void SetUp() override
        {
            AdvancedPageTest::SetUp();
            ShellPageContext context;
            context.container = h.container.get();
            context.clock = &h.clock;
            context.global = &h.global;
            context.paths = &paths;
            context.ids = &ids;
            view = new AdvancedConfigView(shellAdvancedServices(context), window.get());
            view->resize(600, 600);
            view->show();
        }

        /// The page the row named `name` opens.
        std::unique_ptr<QWidget> opened(const QString &name) const
        {
            // Gives null both when no row has this name and when its delegate opens nothing.
            // Otherwise the page is a fresh widget that the caller owns and that is deleted with
            // the returned pointer.
            auto *row = view->findChild<ListItem *>(name);
            if (!row)
                return {};
            const auto *open = dynamic_cast<const OpenDelegate *>(row->delegate());
            return open ? std::unique_ptr<QWidget>(open->widget()) : nullptr;
        }

        // Must stay above paths: members are built in declaration order, and the constructor
        // derives the four locations from this directory.
        QTemporaryDir root;
        AppPath paths;
        Snowflake ids { h.clock };
        AdvancedConfigView *view = nullptr;
    };

    TEST_F(AdvancedConfigViewTest, FiveRowsOpenTheirPages)
    {
        const struct
        {
            const char *row;
            const char *opens;
        } cases[] = {
            { "advancedConfigEntry_network", "networkListView" },
            { "advancedConfigEntry_onDemand", "onDemandView" },
            { "advancedConfigEntry_dns", "dnsListView" },
            { "advancedConfigEntry_addedRules", "addedRulesView" },
            { "advancedConfigEntry_script", "scriptsView" },
        };
        for (const auto &c : cases) {
            const std::unique_ptr<QWidget> page = opened(QString::fromLatin1(c.row));
            ASSERT_NE(page, nullptr) << c.row;
            const QString name = QString::fromLatin1(c.opens);
            // findChild doesn't look at the widget it is called on, so the page's own name is
            // compared too; this covers both a bare page and one wrapped in a scaffold.
            EXPECT_TRUE(page->objectName() == name || page->findChild<QWidget *>(name)) << c.row;
        }
        // The title and the reset button belong to the frame around the list, which the name check
        // above doesn't cover.
        const std::unique_ptr<QWidget> dns = opened(u"advancedConfigEntry_dns"_s);
        auto *scaffold = qobject_cast<CommonScaffold *>(dns.get());
        ASSERT_NE(scaffold, nullptr);
        EXPECT_EQ(scaffold->title(), u"DNS"_s);
        EXPECT_NE(dns->findChild<QWidget *>(u"dnsResetButton"_s), nullptr);
        const std::unique_ptr<QWidget> network = opened(u"advancedConfigEntry_network"_s);
        ASSERT_NE(qobject_cast<CommonScaffold *>(network.get()), nullptr);
        EXPECT_EQ(qobject_cast<CommonScaffold *>(network.get())->title(), texts.network());
    }
}
