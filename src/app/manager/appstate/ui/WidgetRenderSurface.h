#pragma once

#include <QPointer>
#include <QWidget>

#include "manager/appstate/Render.h"

/// Frame production of one window: while stopped its repaints are disabled,
/// so even an explicit update paints nothing.
class WidgetRenderSurface final : public RenderSurface
{
public:
    explicit WidgetRenderSurface(QWidget *window);

    void stopFrames() override;
    void startFrames() override;
    void requestFrame() override;

private:
    QPointer<QWidget> m_window;
};
