#pragma once

#include <QWidget>

#include <QCoroTask>

#include <functional>

class QKeyEvent;

/// Turns a back request (the Back key or shortcut, the mouse's back button,
/// or a back attempt of the navigator around it) into `onBack`; the scope
/// itself is never popped that way.
class HomeBackScopeContainer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeBackScopeContainer)

public:
    using OnBack = std::function<QCoro::Task<bool>()>;

    HomeBackScopeContainer(OnBack onBack, QWidget *child, QWidget *parent = nullptr);

    /// Runs the back handler as a back request would.
    void requestBack();

Q_SIGNALS:
    /// A back request has been handled.
    void backHandled();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    [[nodiscard]] static bool isBackKey(const QKeyEvent *event);

    OnBack m_onBack;
};
