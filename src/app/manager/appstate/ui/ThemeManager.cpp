#include "manager/appstate/ui/ThemeManager.h"

#include <algorithm>

#include "providers/SettingsState.h"
#include "theme/Theme.h"

ThemeManager::ThemeManager(StateContainer &container, qreal platformTextScale, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_platformTextScale(platformTextScale)
{
    rebuild();
    m_subscription = m_container.listenSelected(
        themeSettingProvider, [](const ThemeProps &props) { return props.textScale; }, this,
        [this](const TextScale &) { rebuild(); });
    connect(&material::Theme::instance(), &material::Theme::changed, this, &ThemeManager::rebuild);
}

ThemeManager::~ThemeManager() = default;

qreal ThemeManager::textScaleFor(const TextScale &setting, qreal platformFactor)
{
    return std::clamp(setting.enable ? setting.scale : platformFactor, 0.8, 1.4);
}

qreal ThemeManager::topPaddingFor(qreal padding, qreal viewHeight)
{
    return padding > viewHeight * 0.3 ? 20 : padding;
}

void ThemeManager::rebuild()
{
    const TextScale setting = m_container.read(themeSettingProvider).textScale;
    const qreal scale = textScaleFor(setting, m_platformTextScale);
    const material::Theme &theme = material::Theme::instance();
    m_measure = std::make_unique<Measure>(scale);
    m_theme = std::make_unique<CommonTheme>(theme.scheme(), theme.isDark(), scale);
}
