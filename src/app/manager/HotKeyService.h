#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>

#include "enum/Enums.h"

/// One system-wide key combination.
struct HotKeyRegistration
{
    QUuid id;
    /// USB HID usage code of the physical key.
    qint64 key = 0;
    QList<KeyboardModifier> modifiers;
};

/// System-wide key combinations that work while another application is in front.
class HotKeyService
{
public:
    virtual ~HotKeyService() = default;

    /// False where the desktop offers no global keys (Wayland); then every
    /// call does nothing.
    [[nodiscard]] virtual bool isAvailable() const = 0;
    /// Releases every combination this process registered.
    virtual QCoro::Task<tl::expected<void, QString>> unregisterAll() = 0;
    /// `onKeyDown` runs on each press of the combination.
    virtual QCoro::Task<tl::expected<void, QString>> registerHotKey(
        HotKeyRegistration registration, std::function<void()> onKeyDown)
        = 0;
};
