#include "providers/SettingsState.h"

#include "common/Clock.h"

namespace
{
    /// Each stored field beside the container that holds it while the client
    /// runs, in the fixed order of the seeds.
    template <class Visit> void forEachSetting(Visit &&visit)
    {
        visit(&Config::appSettingProps, appSettingProvider);
        visit(&Config::windowProps, windowSettingProvider);
        visit(&Config::vpnProps, vpnSettingProvider);
        visit(&Config::networkProps, networkSettingProvider);
        visit(&Config::themeProps, themeSettingProvider);
        visit(&Config::currentProfileId, currentProfileIdProvider);
        visit(&Config::davProps, davSettingProvider);
        visit(&Config::overrideDns, overrideDnsProvider);
        visit(&Config::hotKeyActions, hotKeyActionsProvider);
        visit(&Config::proxiesStyleProps, proxiesStyleSettingProvider);
        visit(&Config::patchClashConfig, patchClashConfigProvider);
        visit(&Config::excludeSSIDs, excludeSSIDsProvider);
    }
}

const DerivedProvider<Config> configProvider { QStringLiteral("configProvider"),
    [](StateRef &ref) {
        Config config;
        forEachSetting([&](auto field, const auto &provider) { config.*field = ref.watch(provider); });
        return config;
    } };

std::vector<StateOverride> buildConfigOverrides(const Config &config)
{
    std::vector<StateOverride> overrides;
    forEachSetting(
        [&](auto field, const auto &provider) { overrides.push_back(provider.overrideWithValue(config.*field)); });
    return overrides;
}

ConfigPersistence::ConfigPersistence(
    StateContainer &container, Clock &clock, std::function<void(const Config &)> save, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_clock(clock)
    , m_save(std::move(save))
{
    // The assembled records compare by value: a new but equal list saves nothing.
    m_subscription
        = m_container.listen(configProvider, this, [this](const std::optional<Config> &previous, const Config &next) {
              if (previous && *previous == next)
                  return;
              m_timer = m_clock.singleShot(quietTime, [this] {
                  m_timer.reset();
                  saveNow();
              });
          });
}

ConfigPersistence::~ConfigPersistence() = default;

void ConfigPersistence::saveNow()
{
    m_timer.reset();
    m_save(m_container.read(configProvider));
}
