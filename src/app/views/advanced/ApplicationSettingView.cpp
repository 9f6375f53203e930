/*
 * Draws the application switches from a table that ties a settings field to its texts and object
 * name. One helper turns an entry into a row that reads the field from the provider and writes a
 * change back to it. Adding a switch therefore takes one more table entry.
 */
#include "views/advanced/ApplicationSettingView.h"

#include "l10n/AppLocalizations.h"
#include "models/AppSettingProps.h"
#include "providers/SettingsState.h"
#include "views/advanced/SettingRows.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/SettingRow.h"

using namespace Qt::StringLiterals;

namespace
{
    // One row of the table: the field it switches, its two texts and its object name.
    struct AppSwitch
    {
        // A pointer to a member, so the same code can read and write whichever bool field the
        // entry names.
        bool AppSettingProps::*field;
        QString title;
        QString subtitle;
        QString name;
    };

    // The selector reduces the settings to one bool, which is what the row is built from. The row
    // is named after the entry and the switch inside it gets the suffix, as in "autoRunItem" and
    // "autoRunItemSwitch". The callbacks keep a pointer to the container, which must outlive the
    // row.
    QWidget *appSwitchItem(StateContainer &container, const AppSwitch &entry)
    {
        StateContainer *state = &container;
        return SettingRows::watch(
            container, appSettingProvider, [field = entry.field](const AppSettingProps &props) { return props.*field; },
            [state, entry](const bool &on) {
                return switchSettingRow(
                    entry.title, entry.subtitle, on,
                    [state, field = entry.field](bool next) {
                        // The change starts from the settings at the moment of the tap and
                        // replaces one field, so changes made elsewhere since the row was built
                        // are kept.
                        state->notifier(appSettingProvider).update([field, next](const AppSettingProps &current) {
                            AppSettingProps props = current;
                            props.*field = next;
                            return props;
                        });
                    },
                    entry.name + u"Switch"_s);
            },
            entry.name);
    }
}

ApplicationSettingView::ApplicationSettingView(StateContainer &container, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"applicationSettingView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    // The order of the entries is the order of the rows on the page.
    const QList<AppSwitch> switches {
        { &AppSettingProps::minimizeOnExit, texts.minimizeOnExit(), texts.minimizeOnExitDesc(), u"minimizeItem"_s },
        { &AppSettingProps::autoLaunch, texts.autoLaunch(), texts.autoLaunchDesc(), u"autoLaunchItem"_s },
        { &AppSettingProps::silentLaunch, texts.silentLaunch(), texts.silentLaunchDesc(), u"silentLaunchItem"_s },
        { &AppSettingProps::autoRun, texts.autoRun(), texts.autoRunDesc(), u"autoRunItem"_s },
        { &AppSettingProps::isAnimateToPage, texts.tabAnimation(), texts.tabAnimationDesc(), u"animateTabItem"_s },
        { &AppSettingProps::openLogs, texts.logcat(), texts.logcatDesc(), u"openLogsItem"_s },
        { &AppSettingProps::closeConnections, texts.autoCloseConnections(), texts.autoCloseConnectionsDesc(),
            u"closeConnectionsItem"_s },
        { &AppSettingProps::onlyStatisticsProxy, texts.onlyStatisticsProxy(), texts.onlyStatisticsProxyDesc(),
            u"usageItem"_s },
        { &AppSettingProps::autoCheckUpdate, texts.autoCheckUpdate(), texts.autoCheckUpdateDesc(),
            u"autoCheckUpdateItem"_s },
    };
    QList<QWidget *> rows;
    for (const AppSwitch &entry : switches)
        rows.append(appSwitchItem(container, entry));
    fillWith(this, generateListView(generateSection(rows)));
}
