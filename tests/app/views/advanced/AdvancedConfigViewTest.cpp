#include <gtest/gtest.h>

#include "AdvancedTestSupport.h"
#include "views/advanced/AdvancedConfigView.h"
#include "widgets/CommonScaffold.h"

using namespace Qt::StringLiterals;

namespace
{
    class AdvancedConfigViewTest : public AdvancedPageTest
    {
    protected:
        void SetUp() override
        {
            AdvancedPageTest::SetUp();
            AdvancedSettingsServices services;
            services.container = h.container.get();
            services.ui = &h.ui;
            services.networkSettings = [] {
                auto *list = new QWidget;
                list->setObjectName(u"networkStandIn"_s);
                return list;
            };
            view = new AdvancedConfigView(services, window.get());
            view->resize(600, 600);
            view->show();
        }

        /// The page the row named `name` opens.
        std::unique_ptr<QWidget> opened(const QString &name) const
        {
            auto *row = view->findChild<ListItem *>(name);
            if (!row)
                return {};
            const auto *open = dynamic_cast<const OpenDelegate *>(row->delegate());
            return open ? std::unique_ptr<QWidget>(open->widget()) : nullptr;
        }

        AdvancedConfigView *view = nullptr;
    };

    TEST_F(AdvancedConfigViewTest, FiveRowsOpenTheirPages)
    {
        const struct
        {
            const char *row;
            const char *opens;
        } cases[] = {
            { "advancedConfigEntry_network", "networkStandIn" },
            { "advancedConfigEntry_onDemand", "onDemandView" },
            { "advancedConfigEntry_dns", "dnsListView" },
            { "advancedConfigEntry_addedRules", "pendingPage" },
            { "advancedConfigEntry_script", "pendingPage" },
        };
        for (const auto &c : cases) {
            const std::unique_ptr<QWidget> page = opened(QString::fromLatin1(c.row));
            ASSERT_NE(page, nullptr) << c.row;
            const QString name = QString::fromLatin1(c.opens);
            EXPECT_TRUE(page->objectName() == name || page->findChild<QWidget *>(name)) << c.row;
        }
        const std::unique_ptr<QWidget> dns = opened(u"advancedConfigEntry_dns"_s);
        auto *scaffold = qobject_cast<CommonScaffold *>(dns.get());
        ASSERT_NE(scaffold, nullptr);
        EXPECT_EQ(scaffold->title(), u"DNS"_s);
        EXPECT_NE(dns->findChild<QWidget *>(u"dnsResetButton"_s), nullptr);
    }
}
