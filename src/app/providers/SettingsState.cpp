#include "providers/SettingsState.h"

#include "common/Clock.h"

const DerivedProvider<Config> configProvider { QStringLiteral("configProvider"), [](StateRef &ref) {
                                                  Config config;
                                                  config.currentProfileId = ref.watch(currentProfileIdProvider);
                                                  config.overrideDns = ref.watch(overrideDnsProvider);
                                                  config.hotKeyActions = ref.watch(hotKeyActionsProvider);
                                                  config.appSettingProps = ref.watch(appSettingProvider);
                                                  config.davProps = ref.watch(davSettingProvider);
                                                  config.networkProps = ref.watch(networkSettingProvider);
                                                  config.vpnProps = ref.watch(vpnSettingProvider);
                                                  config.themeProps = ref.watch(themeSettingProvider);
                                                  config.proxiesStyleProps = ref.watch(proxiesStyleSettingProvider);
                                                  config.windowProps = ref.watch(windowSettingProvider);
                                                  config.patchClashConfig = ref.watch(patchClashConfigProvider);
                                                  config.excludeSSIDs = ref.watch(excludeSSIDsProvider);
                                                  return config;
                                              } };

std::vector<StateOverride> buildConfigOverrides(const Config &config)
{
    return {
        appSettingProvider.overrideWithValue(config.appSettingProps),
        windowSettingProvider.overrideWithValue(config.windowProps),
        vpnSettingProvider.overrideWithValue(config.vpnProps),
        networkSettingProvider.overrideWithValue(config.networkProps),
        themeSettingProvider.overrideWithValue(config.themeProps),
        currentProfileIdProvider.overrideWithValue(config.currentProfileId),
        davSettingProvider.overrideWithValue(config.davProps),
        overrideDnsProvider.overrideWithValue(config.overrideDns),
        hotKeyActionsProvider.overrideWithValue(config.hotKeyActions),
        proxiesStyleSettingProvider.overrideWithValue(config.proxiesStyleProps),
        patchClashConfigProvider.overrideWithValue(config.patchClashConfig),
        excludeSSIDsProvider.overrideWithValue(config.excludeSSIDs),
    };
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
