#pragma once

// Which proxy a group has selected, which proxy a chain of groups finally
// leads to, which test URL applies and what delay was measured. Each proxy
// card watches its own family member, so a new selection or delay reaches
// only the cards it concerns.

#include <QString>

#include <optional>

#include "models/OrderedMap.h"
#include "models/Proxy.h"
#include "models/SelectedProxyState.h"
#include "models/Shared.h"
#include "providers/StateContainer.h"

/// The arguments of a delay: the proxy (or group) and the test URL asked for.
struct DelayRequest
{
    QString proxyName;
    std::optional<QString> testUrl;

    bool operator==(const DelayRequest &) const = default;
    [[nodiscard]] QString toString() const;
};
size_t qHash(const DelayRequest &request, size_t seed = 0);

extern const DerivedProvider<Shared<TextMap>> selectedMapProvider;
extern const DerivedProvider<Shared<TextSet>> unfoldSetProvider;
extern const DerivedFamily<std::optional<QString>, QString> proxyNameProvider;
extern const DerivedFamily<std::optional<QString>, QString> selectedProxyNameProvider;
extern const DerivedFamily<SelectedProxyState, QString> realSelectedProxyStateProvider;
extern const DerivedFamily<QString, std::optional<QString>> realTestUrlProvider;
extern const DerivedFamily<std::optional<qint64>, DelayRequest> delayProvider;
extern const DerivedFamily<QString, Proxy> proxyDescProvider;
