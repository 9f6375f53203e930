#include "views/proxies/ProxyCardActions.h"

#include <QCoroTask>

#include "providers/ProxySelectionState.h"
#include "providers/StateContainer.h"
#include "views/proxies/DelayTestEngine.h"
#include "views/proxies/ProxiesTexts.h"
#include "views/proxies/ProxyCardRules.h"

void tapProxyCard(const ProxiesPageServices &services, const Group &group, const Proxy &proxy)
{
    const std::optional<QString> stored = services.container->read(proxyNameProvider(group.name));
    const std::optional<QString> selection = proxyTapSelection(group.type, proxy.name, stored);
    if (!selection) {
        if (services.showNotifier)
            services.showNotifier(ProxiesTexts::notSelectedTip());
        return;
    }
    if (services.selectProxy)
        services.selectProxy(group.name, *selection);
}

void testProxyCard(
    const ProxiesPageServices &services, QObject *context, const Proxy &proxy, const std::optional<QString> &testUrl)
{
    if (!services.engine)
        return;
    QCoro::connect(services.engine->proxyDelayTest(proxy, testUrl), context, [](const auto &) {});
}

ProxyCardState proxyCardState(const ProxiesSnapshot &snapshot, const Group &group,
    const std::optional<QString> &selected, const std::optional<QString> &stored, const Proxy &proxy)
{
    ProxyCardState state;
    state.selected = selected && *selected == proxy.name;
    state.pinned = stored && *stored == proxy.name;
    state.delay = snapshot.delayOf(proxy.name, group.testUrl);
    return state;
}
