/*
 * Turns the stored theme settings and the platform's brightness into one scheme for the toolkit's
 * theme, then builds the text-measurement and colour services from the result. A change of either
 * input runs applyTheme, which sets the scheme and calls rebuild; the theme's own changed signal
 * leads to rebuild as well. Each rebuild replaces both service objects, so a reference from
 * measure() or theme() must not be kept across a change.
 */
#include "manager/appstate/ui/ThemeManager.h"

#include <algorithm>

#include "common/NumExt.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "theme/Theme.h"

ThemeManager::ThemeManager(StateContainer &container, qreal platformTextScale, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_platformTextScale(platformTextScale)
{
    // The measure and colour services follow the toolkit's theme, so the
    // theme goes first.
    connect(&material::Theme::instance(), &material::Theme::changed, this, &ThemeManager::rebuild);
    // The immediate call applies the theme at start. The brightness listener needs none, since
    // applyTheme reads both values itself.
    m_subscriptions.push_back(m_container.listen(
        themeSettingProvider, this, [this](const ThemeProps &) { applyTheme(); }, StateListen::fireImmediately));
    m_subscriptions.push_back(
        m_container.listen(systemBrightnessProvider, this, [this](const Brightness &) { applyTheme(); }));
    rebuild();
}

ThemeManager::~ThemeManager() = default;

qreal ThemeManager::textScaleFor(const TextScale &setting, qreal platformFactor)
{
    // With the setting off, a platform factor of 2.0 gives 1.4; with it on, a scale of 0.5 gives
    // 0.8.
    return std::clamp(setting.enable ? setting.scale : platformFactor, 0.8, 1.4);
}

qreal ThemeManager::topPaddingFor(qreal padding, qreal viewHeight)
{
    // For a view 800 high the limit is 240: a padding of 300 becomes 20, while 200 is kept.
    return padding > viewHeight * 0.3 ? 20 : padding;
}

Brightness ThemeManager::brightnessFor(ThemeMode mode, Brightness platform)
{
    switch (mode) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        break;
    }
    return platform;
}

material::ThemeSettings ThemeManager::toolkitSettings(const ThemeProps &props, Brightness brightness)
{
    // A missing colour and the stored "unset" value both lead to the default seed.
    const qint64 primary = props.primaryColor.value_or(unsetPrimaryColor);
    const qint64 seed = primary == unsetPrimaryColor ? defaultSeedColor : primary;
    return material::ThemeSettings {
        .seed = static_cast<QRgb>(seed),
        .variant = toMaterial(props.schemeVariant),
        .brightness = brightness == Brightness::light ? material::Brightness::light : material::Brightness::dark,
    };
}

void ThemeManager::applyTheme()
{
    const ThemeProps props = m_container.read(themeSettingProvider);
    const Brightness brightness = brightnessFor(props.themeMode, m_container.read(systemBrightnessProvider));
    const material::ThemeSettings settings = toolkitSettings(props, brightness);
    // The scheme is the one the colour previews show for the same settings.
    material::ColorScheme scheme = m_container.read(genColorSchemeProvider(
        ColorSchemeRequest { .brightness = brightness, .color = std::nullopt, .ignoreConfig = false }));
    // The pure-black setting may be on in a light theme too, but it only takes effect in a dark
    // one.
    if (brightness == Brightness::dark)
        scheme = toPureBlack(scheme, props.pureBlack);
    material::Theme::instance().setScheme(settings, scheme);
    // A change of the scale alone leaves the scheme, and its signal, as it was.
    rebuild();
}

void ThemeManager::rebuild()
{
    const TextScale setting = m_container.read(themeSettingProvider).textScale;
    const qreal scale = textScaleFor(setting, m_platformTextScale);
    const material::Theme &theme = material::Theme::instance();
    // The same scale goes to all three users, so sizes worked out through any of them agree.
    NumExt::setTextScaleFactor(scale);
    m_measure = std::make_unique<Measure>(scale);
    m_theme = std::make_unique<CommonTheme>(theme.scheme(), theme.isDark(), scale);
}
