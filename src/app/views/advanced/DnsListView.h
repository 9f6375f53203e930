#pragma once

#include <QWidget>

#include <QCoroTask>

#include "providers/StateContainer.h"

class UiHost;

/// The DNS settings: whether they replace the profile's, then one row per
/// field of the DNS record and of its fallback filter. Every row writes its
/// one field at once; the page keeps nothing of its own.
class DnsListView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DnsListView)

public:
    explicit DnsListView(StateContainer &container, QWidget *parent = nullptr);
};

/// Asks, then puts the whole DNS record back to its defaults; the other
/// core settings and the override switch stay. True when it was reset.
QCoro::Task<bool> resetDnsSettings(StateContainer &container, UiHost &ui);

/// The DNS page: DnsListView under the title "DNS" with the reset action.
[[nodiscard]] QWidget *makeDnsPage(StateContainer &container, UiHost &ui);
