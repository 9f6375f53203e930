/*
 * Builds a tray menu from a plain model and drives the resulting QMenu by hand, with no click on a
 * real tray icon. A submenu is given as a function that the service calls when the submenu is
 * first about to open, and a click runs the item's own handler before the listener hears of it.
 * The counter and the shared event list make both rules visible.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "manager/ui/QtTrayService.h"

using namespace Qt::StringLiterals;

namespace
{
    class ClickRecorder final : public TrayListener
    {
    public:
        void onTrayIconPressed() override { events << u"pressed"_s; }
        void onTrayIconRightPressed() override { events << u"right"_s; }
        void onTrayMenuItemClicked(const TrayMenuItem &item) override { events << u"clicked "_s + item.label; }

        QStringList events;
    };

    TEST(QtTrayServiceTest, SubmenusFillOnFirstOpeningAndClicksRunThenReport)
    {
        QtTrayService service;
        ClickRecorder listener;
        service.setListener(&listener);
        int built = 0;
        TrayMenu model;
        TrayMenuItem group;
        group.id = u"1"_s;
        group.type = TrayMenuItem::Type::submenu;
        group.label = u"Auto"_s;
        // Counts its calls, to tell a lazy build from an early or a repeated one.
        group.submenu = [&] {
            ++built;
            TrayMenuItem proxy;
            proxy.id = u"2"_s;
            proxy.type = TrayMenuItem::Type::checkbox;
            proxy.label = u"HK"_s;
            proxy.checked = true;
            proxy.onClick = [&] { listener.events << u"handler"_s; };
            return TrayMenu { { proxy } };
        };
        TrayMenuItem separator;
        separator.type = TrayMenuItem::Type::separator;
        separator.disabled = true;
        model.items = { group, separator };
        service.setContextMenu(model);

        QMenu *menu = service.menu();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 2);
        EXPECT_TRUE(menu->actions().at(1)->isSeparator());
        QMenu *submenu = menu->actions().at(0)->menu();
        ASSERT_NE(submenu, nullptr);
        // The submenu exists but is still empty, so the builder has not run yet.
        EXPECT_TRUE(submenu->isEmpty());
        EXPECT_EQ(built, 0);

        // Emitting the signal stands for opening the submenu without showing it. The second time
        // must not build again, or the item would appear twice.
        emit submenu->aboutToShow();
        emit submenu->aboutToShow();
        EXPECT_EQ(built, 1);
        ASSERT_EQ(submenu->actions().size(), 1);
        QAction *proxy = submenu->actions().front();
        EXPECT_TRUE(proxy->isCheckable());
        EXPECT_TRUE(proxy->isChecked());
        proxy->trigger();
        // Both callbacks write to one list, so the order is checked and not just the calls.
        EXPECT_EQ(listener.events, (QStringList { u"handler"_s, u"clicked HK"_s }));
        service.destroy();
    }
}
