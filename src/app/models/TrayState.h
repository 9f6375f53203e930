#pragma once

#include <QString>

#include <optional>

#include "enum/Enums.h"
#include "models/AppState.h"
#include "models/Group.h"
#include "models/OrderedMap.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Shared.h"

/// Everything the tray menu shows; the menu is rebuilt when it changes.
struct TrayState
{
    Mode mode = Mode::rule;
    qint64 port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    std::optional<QString> locale;
    /// The system's appearance.
    std::optional<Brightness> brightness;
    SharedList<Group> groups;
    /// The proxy selected in each group.
    Shared<TextMap> selectedMap;
    bool showTrayTitle = true;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("TrayState"))
            .field(u"mode", mode)
            .field(u"port", port)
            .field(u"autoLaunch", autoLaunch)
            .field(u"systemProxy", systemProxy)
            .field(u"tunEnable", tunEnable)
            .field(u"isStart", isStart)
            .field(u"locale", locale)
            .field(u"brightness", brightness)
            .field(u"groups", groups)
            .field(u"selectedMap", selectedMap)
            .field(u"showTrayTitle", showTrayTitle)
            .str();
    }

    bool operator==(const TrayState &) const = default;
    friend size_t qHash(const TrayState &state, size_t seed = 0)
    {
        return recordHash(seed, state.mode, state.port, state.autoLaunch, state.systemProxy, state.tunEnable,
            state.isStart, state.locale, state.brightness, state.groups, state.selectedMap, state.showTrayTitle);
    }
};
