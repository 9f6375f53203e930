#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "enum/Enums.h"
#include "manager/appstate/ui/Measure.h"
#include "manager/appstate/ui/UiExtensions.h"
#include "models/TextScale.h"
#include "models/ThemeProps.h"
#include "providers/StateContainer.h"

namespace material
{
    struct ThemeSettings;
}

/// Applies the theme settings to the whole application (mode, seed colour,
/// variant, pure black, text scale) at start and on every change, and
/// publishes the text-measurement and colour services for them before pages
/// use them.
class ThemeManager final : public QObject
{
public:
    /// `container` must outlive the manager; `platformTextScale` is the
    /// system's text scale factor. The system theme mode follows the
    /// platform's brightness as the container records it.
    explicit ThemeManager(StateContainer &container, qreal platformTextScale = 1.0, QObject *parent = nullptr);
    ~ThemeManager() override;

    /// The setting's scale when it is enabled, else the platform's factor;
    /// clamped to 0.8 … 1.4.
    [[nodiscard]] static qreal textScaleFor(const TextScale &setting, qreal platformFactor);
    /// A top padding above 30 % of the view height becomes 20.
    [[nodiscard]] static qreal topPaddingFor(qreal padding, qreal viewHeight);
    /// The brightness a theme mode stands for, given the platform's.
    [[nodiscard]] static Brightness brightnessFor(ThemeMode mode, Brightness platform);
    /// What the toolkit's theme is generated from for these settings.
    [[nodiscard]] static material::ThemeSettings toolkitSettings(const ThemeProps &props, Brightness brightness);

    [[nodiscard]] Measure &measure() { return *m_measure; }
    [[nodiscard]] CommonTheme &theme() { return *m_theme; }

private:
    void applyTheme();
    void rebuild();

    StateContainer &m_container;
    qreal m_platformTextScale;
    std::unique_ptr<Measure> m_measure;
    std::unique_ptr<CommonTheme> m_theme;
    std::vector<StateSubscription> m_subscriptions;
};
