#pragma once

#include <QObject>

#include <memory>

#include "manager/appstate/ui/Measure.h"
#include "manager/appstate/ui/UiExtensions.h"
#include "models/TextScale.h"
#include "providers/StateContainer.h"

/// Publishes the text-measurement and colour services for the current theme
/// and text scale, made anew whenever either changes, before pages use them.
class ThemeManager final : public QObject
{
public:
    /// `container` must outlive the manager; `platformTextScale` is the
    /// system's text scale factor.
    explicit ThemeManager(StateContainer &container, qreal platformTextScale = 1.0, QObject *parent = nullptr);
    ~ThemeManager() override;

    /// The setting's scale when it is enabled, else the platform's factor;
    /// clamped to 0.8 … 1.4.
    [[nodiscard]] static qreal textScaleFor(const TextScale &setting, qreal platformFactor);
    /// A top padding above 30 % of the view height becomes 20.
    [[nodiscard]] static qreal topPaddingFor(qreal padding, qreal viewHeight);

    [[nodiscard]] Measure &measure() { return *m_measure; }
    [[nodiscard]] CommonTheme &theme() { return *m_theme; }

private:
    void rebuild();

    StateContainer &m_container;
    qreal m_platformTextScale;
    std::unique_ptr<Measure> m_measure;
    std::unique_ptr<CommonTheme> m_theme;
    StateSubscription m_subscription;
};
