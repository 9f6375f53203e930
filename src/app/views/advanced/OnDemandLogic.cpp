/*
 * Computes new lists and selections of excluded Wi-Fi names as plain values, and asks the user for
 * the location permission. The list functions change nothing in the container: the caller reads
 * the current list, passes it in and stores what comes back. Only the permission request writes
 * state itself, into locationPermissionsProvider.
 */
#include "views/advanced/OnDemandLogic.h"

#include <QPointer>

#include <algorithm>

#include "actions/UiHost.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"

using namespace Qt::StringLiterals;

namespace OnDemandLogic
{
    std::optional<QString> validate(const QStringList &list, const QString &text, const std::optional<QString> &edited)
    {
        const AppLocalizations texts = AppLocalizations::current();
        if (text.isEmpty())
            return texts.emptyTip(u"SSID"_s);
        // With no SSID being edited, the comparison with the empty optional is unequal, so a name
        // already in the list is refused. An edit may keep its own name.
        if (list.contains(text) && text != edited)
            return texts.existsTip(u"SSID"_s);
        return std::nullopt;
    }

    std::optional<QStringList> addOrUpdate(
        const QStringList &list, const std::optional<QString> &edited, const QString &text)
    {
        if (edited && *edited == text)
            return std::nullopt;
        QStringList next;
        for (const QString &ssid : list) {
            if (!next.contains(ssid) && ssid != edited)
                next.append(ssid);
        }
        // A name already present moves to the end instead of appearing twice: [a, b, a] with b
        // edited to c gives [a, c], and adding a to [a, b] gives [b, a].
        next.removeAll(text);
        next.append(text);
        return next;
    }

    QStringList reorder(QStringList list, int oldIndex, int newIndex)
    {
        if (oldIndex < 0 || oldIndex >= list.size())
            return list;
        // Taking the entry out shifts later slots down by one: moving 0 to 3 in [a, b, c] inserts
        // at 2 and gives [b, c, a].
        if (oldIndex < newIndex)
            --newIndex;
        const QString moved = list.takeAt(oldIndex);
        list.insert(std::clamp(newIndex, 0, static_cast<int>(list.size())), moved);
        return list;
    }

    QSet<QString> selectAll(const QStringList &list, const QSet<QString> &selection)
    {
        const QSet<QString> all(list.cbegin(), list.cend());
        // True when the selection covers the whole list, so a second call clears it.
        if (selection.contains(all) && !all.isEmpty())
            return {};
        return all;
    }

    QStringList withoutSelected(const QStringList &list, const QSet<QString> &selection)
    {
        QStringList next;
        for (const QString &ssid : list) {
            if (!selection.contains(ssid))
                next.append(ssid);
        }
        return next;
    }

    QCoro::Task<> showPermanentlyDeniedGuide(UiHost &ui)
    {
        const AppLocalizations texts = AppLocalizations::current();
        auto showing = ui.showMessage(texts.locationPermissionRequired(),
            texts.locationPermissionGuide(u"美沃 melvora"_s), texts.confirm(), false);
        co_await std::move(showing);
    }

    QCoro::Task<> requestLocationPermission(StateContainer &container, WifiNameService &wifi, UiHost &ui)
    {
        // The container may go away while the request is pending, so it is checked again before
        // the write. The UiHost is used after that wait too and has to outlive it.
        QPointer<StateContainer> state(&container);
        const WifiSsidPermission current = container.read(locationPermissionsProvider);
        if (current == WifiSsidPermission::granted)
            co_return;
        if (current == WifiSsidPermission::permanentlyDenied) {
            auto guiding = showPermanentlyDeniedGuide(ui);
            co_await std::move(guiding);
            co_return;
        }
        auto requesting = wifi.requestPermission();
        const tl::expected<WifiSsidPermission, ChannelError> answer = co_await std::move(requesting);
        // A channel that fails answers nothing: the state stays as it was.
        const WifiSsidPermission granted = answer ? *answer : WifiSsidPermission::denied;
        if (answer && state)
            state->notifier(locationPermissionsProvider).setValue(*answer);
        if (granted == WifiSsidPermission::granted)
            co_return;
        const AppLocalizations texts = AppLocalizations::current();
        auto telling = ui.showMessage(
            texts.locationPermissionRequired(), texts.locationPermissionDeniedMessage(), texts.go(), true);
        co_await std::move(telling);
    }
}
