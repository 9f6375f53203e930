#pragma once

// Stand-ins for the dashboard parts that belong to the account and service
// features; each keeps its final signature and shows nothing (or its child)
// until the feature arrives.

#include <QWidget>

#include <functional>

/// The banner of the remote application configuration.
class MelvoraRemoteBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraRemoteBanner)

public:
    explicit MelvoraRemoteBanner(QWidget *parent = nullptr);
};

/// The new-version banner.
class MelvoraUpdateBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraUpdateBanner)

public:
    explicit MelvoraUpdateBanner(QWidget *parent = nullptr);
};

/// The first-connect tip above the connect button.
class MelvoraConnectTipBubble final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraConnectTipBubble)

public:
    explicit MelvoraConnectTipBubble(std::function<void()> onDismiss, QWidget *parent = nullptr);

    /// What closing the bubble does.
    void dismiss();

private:
    std::function<void()> m_onDismiss;
};
