#pragma once

#include <QWidget>

#include <functional>

#include "providers/StateContainer.h"

class ListItem;

/// What the basic configuration rows work with.
struct ConfigViewServices
{
    StateContainer *container = nullptr;
    /// Puts a text on the clipboard (the external controller's secret).
    std::function<void(const QString &)> copyText;
    /// Draws a fresh secret for the external controller.
    std::function<QString()> newSecret;
};

/// One row of the basic configuration: a list row that follows one field
/// of one settings record and writes a copy with that field replaced.
class ConfigItem final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfigItem)

public:
    explicit ConfigItem(const QString &objectName, QWidget *parent = nullptr);

    [[nodiscard]] ListItem *item() const { return m_item; }
    /// Takes `item` as the row's content, replacing the one before.
    void setItem(ListItem *item);
    void keep(StateSubscription subscription) { m_subscription = std::move(subscription); }

private:
    ListItem *m_item = nullptr;
    StateSubscription m_subscription;
};

/// The rows of the basic configuration, in the page's order.
[[nodiscard]] QList<ConfigItem *> configGeneralItems(const ConfigViewServices &services);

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
