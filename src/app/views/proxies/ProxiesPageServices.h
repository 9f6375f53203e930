#pragma once

#include <QString>

#include <functional>

#include "models/OrderedMap.h"

class Clock;
class DelayTestEngine;
class StateContainer;

/// What the views of the proxies page work with; filled by the page from
/// the runtime's actions (tests fill it with fakes).
struct ProxiesPageServices
{
    StateContainer *container = nullptr;
    Clock *clock = nullptr;
    DelayTestEngine *engine = nullptr;
    /// Stores the group's new selection in the profile and sends it to the
    /// core after its debounce.
    std::function<void(const QString &group, const QString &proxy)> selectProxy;
    /// A transient notice.
    std::function<void(const QString &text)> showNotifier;
    std::function<void(const QString &groupName)> updateCurrentGroupName;
    std::function<void(const TextSet &unfoldSet)> updateCurrentUnfoldSet;
};
