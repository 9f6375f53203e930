#include "ThemeAction.h"

#include <QTimer>

#include "GlobalState.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"

ThemeAction::ThemeAction(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

void ThemeAction::updateBrightness()
{
    // Read when the frame is done: the platform may report the change
    // before it has switched.
    QTimer::singleShot(0, this, [this] {
        if (m_deps.platformBrightness)
            m_deps.global.container().notifier(systemBrightnessProvider).setValue(m_deps.platformBrightness());
    });
}

void ThemeAction::updateViewSize(QSizeF size)
{
    QTimer::singleShot(0, this, [this, size] { m_deps.global.container().notifier(viewSizeProvider).setValue(size); });
}
