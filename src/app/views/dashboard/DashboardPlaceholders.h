#pragma once

// Stand-ins for the dashboard parts that belong to the account and service
// features; each keeps its final signature and shows nothing (or its child)
// until the feature arrives.

#include <QWidget>

#include <functional>

/// The first-connect tip above the connect button: tap the circle to connect.
class MelvoraConnectTipBubble final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraConnectTipBubble)

public:
    explicit MelvoraConnectTipBubble(std::function<void()> onDismiss, QWidget *parent = nullptr);

    /// What closing the bubble does.
    void dismiss();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onDismiss;
    QWidget *m_box;
};
