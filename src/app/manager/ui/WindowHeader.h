#pragma once

#include <QPointer>
#include <QWidget>

#include "providers/StateContainer.h"

class QLabel;

/// The 28-pixel title strip of the narrow layout: drag it to move the
/// window, double-click it to maximise or restore.
class WindowHeader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowHeader)

public:
    static constexpr int height = 28;

    explicit WindowHeader(QWidget *parent = nullptr);

    [[nodiscard]] bool isMaximized() const { return m_maximized; }
    [[nodiscard]] bool isPinned() const { return m_pinned; }

    /// Maximises the window, or restores it when maximised.
    void toggleMaximize();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void loadFlags();

    QLabel *m_title = nullptr;
    bool m_maximized = false;
    bool m_pinned = false;
    bool m_loaded = false;
};

/// Lays the header over the top of its child in the narrow layout on a
/// system that hides the native title bar; otherwise shows the child alone.
class WindowHeaderContainer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowHeaderContainer)

public:
    explicit WindowHeaderContainer(QWidget *child, QWidget *parent = nullptr);

    /// Whether the header shows: only in the narrow layout and above OS version 10.
    [[nodiscard]] static bool showsHeader(int osVersion, bool mobileView);
    void setLayoutState(int osVersion, bool mobileView);
    /// Follows the OS version and the narrow-layout flag of `container`.
    void followLayout(StateContainer &container);

    [[nodiscard]] WindowHeader *header() const { return m_header; }
    [[nodiscard]] QWidget *child() const { return m_child; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    QPointer<QWidget> m_child;
    WindowHeader *m_header = nullptr;
    bool m_showHeader = false;
    StateSubscription m_versionSubscription;
    StateSubscription m_mobileSubscription;
};

/// The application icon tile at the top of the side bar.
class AppIcon final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppIcon)

public:
    static constexpr int iconSize = 34;
    static constexpr int padding = 8;

    explicit AppIcon(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
