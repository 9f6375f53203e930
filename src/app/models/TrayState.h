#pragma once

#include <QString>

#include <optional>

#include "enum/Enums.h"
#include "models/AppState.h"
#include "models/Group.h"
#include "models/OrderedMap.h"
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

    [[nodiscard]] QString toString() const;

    bool operator==(const TrayState &) const = default;
};

size_t qHash(const TrayState &state, size_t seed = 0);
