#pragma once

#include <QList>
#include <QPointer>

#include <optional>

#include "models/Group.h"
#include "models/Proxy.h"
#include "views/proxies/ProxiesPageServices.h"
#include "views/proxies/ProxiesSnapshot.h"
#include "views/proxies/ProxyCardPainter.h"

class QObject;
class QScrollBar;
class QVariantAnimation;

/// A tap on a proxy card: selects the proxy in its group (an automatic
/// group's pin is removed by tapping it again), or tells that the group
/// cannot be chosen.
class DelayTestEngine;

void tapProxyCard(const ProxiesPageServices &services, const Group &group, const Proxy &proxy);
/// A tap on a card's latency line: tests the proxy (not awaited) unless its
/// test is running.
void testProxyCard(
    const ProxiesPageServices &services, QObject *context, const Proxy &proxy, const std::optional<QString> &testUrl);
/// What a card of `group` shows for `proxy` right now; with the engine, a test
/// that has just answered still shows as running for a moment.
[[nodiscard]] ProxyCardState proxyCardState(const ProxiesSnapshot &snapshot, const Group &group,
    const std::optional<QString> &selected, const std::optional<QString> &stored, const Proxy &proxy,
    const DelayTestEngine *engine = nullptr);
/// Scrolls `bar` to `target` over 300 ms, stopping the scroll `running`
/// (which becomes the new one); the animation belongs to `owner`.
void animateCardsScroll(QScrollBar *bar, double target, QPointer<QVariantAnimation> &running, QObject *owner);
