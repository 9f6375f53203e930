/*
 * Checks the table of navigation items and the texts shown for them. `getItems` is compared row by
 * row with an expected table, with and without proxies, and a page is made through one item's
 * builder. The label functions are checked against the English catalog, which the fixture loads
 * first.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "l10n/AppLocalizations.h"
#include "views/shell/Navigation.h"

using namespace Qt::StringLiterals;

namespace
{
    using M = NavigationItemMode;

    // One expected row. The rows are compared by position, so the order of the destinations is
    // part of the check.
    struct NavigationRowCase
    {
        PageLabel label;
        char32_t icon;
        std::optional<QString> description;
        bool keep;
        QList<M> modes;
    };

    class NavigationTest : public ::testing::Test
    {
    protected:
        // The page factory returns bare widgets without a name. A name found on a page later was
        // therefore given by the navigation, not by the factory.
        NavigationTest()
            : navigation([](PageLabel, QWidget *parent) { return new QWidget(parent); })
        {
            AppLocalizations::load(Locale(u"en"_s));
        }

        Navigation navigation;
    };

    TEST_F(NavigationTest, TableRowsForBothProxyStates)
    {
        for (const bool hasProxies : { true, false }) {
            SCOPED_TRACE(hasProxies ? "with proxies" : "without proxies");
            // Only the proxies row depends on the state. Without proxies it stays in the list but
            // has no modes, as profiles, requests, connections, resources and logs always do, so
            // there are 11 rows either way and positions do not shift.
            const QList<NavigationRowCase> expected {
                { PageLabel::dashboard, 0xF7F5, std::nullopt, false, { M::mobile, M::desktop } },
                { PageLabel::shop, 0xF03C0, std::nullopt, false, { M::desktop, M::mobile } },
                { PageLabel::detection, 0xF00D6, std::nullopt, true, { M::desktop, M::mobile } },
                { PageLabel::proxies, 0xF55E, std::nullopt, true,
                    hasProxies ? QList<M> { M::mobile, M::desktop } : QList<M> {} },
                { PageLabel::support, 0xF01F5, std::nullopt, true, { M::desktop, M::mobile } },
                { PageLabel::profiles, 0xE2A3, std::nullopt, true, {} },
                { PageLabel::requests, 0xF059D, u"requestsDesc"_s, true, {} },
                { PageLabel::connections, 0xE0CB, u"connectionsDesc"_s, true, {} },
                { PageLabel::resources, 0xE609, u"resourcesDesc"_s, true, {} },
                { PageLabel::logs, 0xE046, u"logsDesc"_s, true, {} },
                { PageLabel::tools, 0xF89E, std::nullopt, true, { M::desktop, M::mobile } },
            };
            const QList<NavigationItem> items = navigation.getItems(hasProxies);
            // The loop reads both lists by the same index, so their sizes must agree first.
            ASSERT_EQ(items.size(), expected.size());
            for (qsizetype i = 0; i < items.size(); ++i) {
                SCOPED_TRACE(enumName(expected[i].label).toStdString());
                EXPECT_EQ(items[i].label, expected[i].label);
                EXPECT_EQ(items[i].icon, expected[i].icon);
                EXPECT_EQ(items[i].description, expected[i].description);
                EXPECT_EQ(items[i].keep, expected[i].keep);
                // The order within the modes counts too: the dashboard names mobile first, the
                // shop desktop.
                EXPECT_EQ(items[i].modes.get(), expected[i].modes);
                EXPECT_FALSE(items[i].path.has_value());
            }
        }
    }

    TEST_F(NavigationTest, BuildersMakePagesNamedAfterTheirLabelAndStayTheSame)
    {
        const QList<NavigationItem> first = navigation.getItems(true);
        const QList<NavigationItem> second = navigation.getItems(true);
        // Asking twice must give equal lists, while the other proxy state must give a different
        // one.
        EXPECT_EQ(first, second);
        EXPECT_NE(first, navigation.getItems(false));
        QWidget parent;
        // Index 4 is support: dashboard, shop, detection and proxies come before it. The page
        // belongs to `parent`, which deletes it at the end of the test.
        QWidget *page = first.at(4).builder(&parent);
        EXPECT_EQ(page->objectName(), u"supportPage"_s);
        EXPECT_EQ(page->parent(), &parent);
    }

    TEST_F(NavigationTest, DestinationLabelsInBothForms)
    {
        // Each destination has a longer text for the desktop and a short one; for the dashboard
        // both are the same.
        struct LabelCase
        {
            PageLabel label;
            QString desktop;
            QString shortForm;
        };
        const QList<LabelCase> cases {
            { PageLabel::dashboard, u"Home"_s, u"Home"_s },
            { PageLabel::shop, u"Buy Plan"_s, u"Plans"_s },
            { PageLabel::detection, u"Network check"_s, u"Check"_s },
            { PageLabel::proxies, u"Switch line"_s, u"Lines"_s },
            { PageLabel::support, u"Live chat"_s, u"Support"_s },
            { PageLabel::tools, u"Account & settings"_s, u"Me"_s },
        };
        for (const LabelCase &c : cases) {
            EXPECT_EQ(melvoraNavLabel(c.label, true), c.desktop);
            EXPECT_EQ(melvoraNavLabel(c.label, false), c.shortForm);
        }
        // Other pages: the catalog message named like the label, in both forms.
        EXPECT_EQ(melvoraNavLabel(PageLabel::logs, true), melvoraNavLabel(PageLabel::logs, false));
        // Two empty strings would be equal as well, so the text must also not be empty.
        EXPECT_FALSE(melvoraNavLabel(PageLabel::logs, true).isEmpty());
    }

    TEST_F(NavigationTest, ModeAndGroupTypeLabels)
    {
        EXPECT_EQ(melvoraModeLabel(Mode::rule), u"Smart routing"_s);
        EXPECT_EQ(melvoraModeLabel(Mode::global), u"All via proxy"_s);
        EXPECT_EQ(melvoraModeLabel(Mode::direct), u"Direct"_s);

        // Known types get a readable name. Other text comes back unchanged, and case matters:
        // "Selector" becomes "Manual" while "selector" stays. An empty type stays empty.
        const QList<std::pair<QString, QString>> types {
            { u"Selector"_s, u"Manual"_s },
            { u"URLTest"_s, u"Auto (fastest)"_s },
            { u"Fallback"_s, u"Auto failover"_s },
            { u"LoadBalance"_s, u"Load balance"_s },
            { u"Relay"_s, u"Chain"_s },
            { u"select"_s, u"select"_s },
            { u"selector"_s, u"selector"_s },
            { QString(), QString() },
        };
        for (const auto &[type, label] : types)
            EXPECT_EQ(melvoraGroupTypeLabel(type), label) << type.toStdString();
    }
}
