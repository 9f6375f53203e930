#pragma once

#include <QObject>
#include <QSizeF>

#include <functional>

#include "enum/Enums.h"

class GlobalState;

/// Records the platform's brightness and the window's size once the current
/// frame is drawn, so that no state changes while widgets are being built.
class ThemeAction final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeAction)

public:
    struct Dependencies
    {
        GlobalState &global;
        /// The platform's brightness at the moment it is asked.
        std::function<Brightness()> platformBrightness;
    };

    explicit ThemeAction(Dependencies dependencies, QObject *parent = nullptr);

    void updateBrightness();
    void updateViewSize(QSizeF size);

private:
    Dependencies m_deps;
};
