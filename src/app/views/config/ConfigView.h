#pragma once

#include <QWidget>

#include <functional>

#include "providers/StateContainer.h"
#include "views/config/ConfigRows.h"

/// What the basic configuration rows work with.
struct ConfigViewServices
{
    StateContainer *container = nullptr;
    /// Puts a text on the clipboard (the external controller's secret).
    std::function<void(const QString &)> copyText;
    /// Draws a fresh secret for the external controller.
    std::function<QString()> newSecret;
};

/// The rows of the basic configuration, in the page's order.
[[nodiscard]] QList<WatchedRow *> configGeneralItems(const ConfigViewServices &services);

/// "Basic configuration": the user's overlay of the core's settings, the
/// delay-test address and the append-system-DNS option. The rows only write
/// their records; listeners of those records persist and apply them.
class ConfigView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfigView)

public:
    explicit ConfigView(const ConfigViewServices &services, QWidget *parent = nullptr);
};

/// A fresh secret for the core's control API: 32 random bytes as hex.
[[nodiscard]] QString makeControllerSecret();
