/*
 * Turns taps on a proxy card into effects and works out what the card shows. A tap on the card
 * goes through proxyTapSelection and ends in either the notifier or selectProxy, while a tap on
 * the latency starts a test. proxyCardState merges the snapshot with the engine's tests into the
 * state that is painted. A delay of 0 means a running test here, while an unset delay does not
 * block a new one.
 */
#include "views/proxies/ProxyCardActions.h"

#include <QScrollBar>
#include <QVariantAnimation>

#include <QCoroTask>

#include <cmath>

#include "motion/Easing.h"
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
    // A running test ignores taps on its progress.
    if (!services.engine || ProxiesSnapshot::read(*services.container).delayOf(proxy.name, testUrl) == 0)
        return;
    QCoro::connect(services.engine->proxyDelayTest(proxy, testUrl), context, [](const auto &) {});
}

ProxyCardState proxyCardState(const ProxiesSnapshot &snapshot, const Group &group,
    const std::optional<QString> &selected, const std::optional<QString> &stored, const Proxy &proxy,
    const DelayTestEngine *engine)
{
    ProxyCardState state;
    state.selected = selected && *selected == proxy.name;
    state.pinned = stored && *stored == proxy.name;
    state.delay = snapshot.delayOf(proxy.name, group.testUrl);
    if (engine && state.delay && *state.delay != 0) {
        const auto [url, name] = snapshot.delayKeyOf(proxy.name, group.testUrl);
        state.stillTesting = engine->testingShownFor(url, name);
        // Forcing 0 keeps the card in its testing look: a stored 80 is reported as 0 for as long
        // as the engine still counts the test as shown.
        if (state.stillTesting.count() > 0)
            state.delay = 0;
    }
    return state;
}

void animateCardsScroll(QScrollBar *bar, double target, QPointer<QVariantAnimation> &running, QObject *owner)
{
    // The animation deletes itself once stopped, so the guarded pointer is null after a finished
    // scroll.
    if (running)
        running->stop();
    auto *animation = new QVariantAnimation(owner);
    // Starting from the bar's present value lets a scroll cut short midway go on without a jump.
    animation->setStartValue(static_cast<double>(bar->value()));
    animation->setEndValue(target);
    animation->setDuration(300);
    animation->setEasingCurve(material::Easing::easeIn());
    QObject::connect(animation, &QVariantAnimation::valueChanged, bar,
        [bar](const QVariant &value) { bar->setValue(static_cast<int>(std::lround(value.toDouble()))); });
    running = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
