#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

#include "system/WifiNameService.h"

class StateContainer;
class UiHost;

/// What the on-demand page does to the excluded Wi-Fi names, apart from the
/// screen.
namespace OnDemandLogic
{
    /// Longest SSID the dialog takes.
    inline constexpr int maxSsidLength = 32;

    /// The dialog's check: an error text, or nothing when `text` may be
    /// stored. `edited` is the SSID being edited, if any.
    [[nodiscard]] std::optional<QString> validate(
        const QStringList &list, const QString &text, const std::optional<QString> &edited);
    /// The list after the dialog returned `text`: duplicates collapse into
    /// their first place, the edited SSID is removed, and `text` goes at the
    /// end. Nothing when there is nothing to store (an unchanged edit).
    [[nodiscard]] std::optional<QStringList> addOrUpdate(
        const QStringList &list, const std::optional<QString> &edited, const QString &text);
    /// Moves the entry at `oldIndex` to `newIndex` as a reorderable list
    /// reports it (counting the moved entry's own slot).
    [[nodiscard]] QStringList reorder(QStringList list, int oldIndex, int newIndex);
    /// Everything selected, or nothing when everything already is.
    [[nodiscard]] QSet<QString> selectAll(const QStringList &list, const QSet<QString> &selection);
    /// The list without the selected entries, in their order.
    [[nodiscard]] QStringList withoutSelected(const QStringList &list, const QSet<QString> &selection);

    /// The permission request of the page: nothing when granted; the guide
    /// when permanently denied; otherwise asks, stores the answer and, when
    /// it is not granted, says how to allow it.
    QCoro::Task<> requestLocationPermission(StateContainer &container, WifiNameService &wifi, UiHost &ui);
    /// The guide to allowing the permission in the system settings.
    QCoro::Task<> showPermanentlyDeniedGuide(UiHost &ui);
}
