/*
 * Works out what a proxy card shows from the current profile's stored selections, the core's group
 * list, the delay table and the app settings. The profile's selection map feeds both the plain
 * lookup by group name and the walk that follows a chain of groups to the proxy it ends at. That
 * resolved state then decides which delay entry and which description a card gets. Nothing here
 * writes state: each value is recomputed from the providers it watches, and several watches pass a
 * selector that narrows the source to the part they need.
 */
#include "providers/ProxySelectionState.h"

#include "core/ProxyGroups.h"
#include "l10n/AppLocalizations.h"
#include "models/FieldTable.h"
#include "models/Group.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"

namespace
{
    // Text and hash are both built from this tuple, while equality is defaulted in the struct. A
    // field added to DelayRequest belongs here too, or two unequal requests would print alike and
    // share a hash.
    constexpr auto delayRequestFields
        = std::tuple(field(&DelayRequest::proxyName, "proxyName"), field(&DelayRequest::testUrl, "testUrl"));
}

MELVORA_RECORD_TEXT_AND_HASH(DelayRequest, delayRequestFields)

namespace
{
    // The types that proxyDescProvider treats as possible groups. The comparison is exact,
    // including case, and the list is built once, on the first call.
    const QStringList &selectionGroupTypeNames()
    {
        static const QStringList names { QStringLiteral("Selector"), QStringLiteral("URLTest"),
            QStringLiteral("Fallback"), QStringLiteral("LoadBalance"), QStringLiteral("Relay") };
        return names;
    }

    // With no language loaded, a name of "Tokyo" gives "Now: Tokyo".
    QString selectionNowText(const QString &name)
    {
        return AppLocalizations::hasCurrent() ? AppLocalizations::current().mvCurrentNodeWith(name)
                                              : QStringLiteral("Now: ") + name;
    }

    QString selectionGroupTypeLabel(const QString &type)
    {
        // Before any language is loaded the texts are the English ones.
        const bool localized = AppLocalizations::hasCurrent();
        if (type == QStringLiteral("URLTest"))
            return localized ? AppLocalizations::current().mvGroupUrlTest() : QStringLiteral("Auto (fastest)");
        if (type == QStringLiteral("Fallback"))
            return localized ? AppLocalizations::current().mvGroupFallback() : QStringLiteral("Auto failover");
        if (type == QStringLiteral("LoadBalance"))
            return localized ? AppLocalizations::current().mvGroupLoadBalance() : QStringLiteral("Load balance");
        if (type == QStringLiteral("Relay"))
            return localized ? AppLocalizations::current().mvGroupRelay() : QStringLiteral("Chain");
        // Reached by "Selector" and also by a type not tested above. proxyDescProvider passes only
        // names from selectionGroupTypeNames, so from there it means "Selector"; a type added to
        // that list needs its own branch or it reads as manual.
        return localized ? AppLocalizations::current().mvGroupSelector() : QStringLiteral("Manual");
    }
}

// Without a current profile the result is an empty map rather than an absent one, so readers can
// look up names without a check of their own.
const DerivedProvider<Shared<TextMap>> selectedMapProvider { QStringLiteral("selectedMapProvider"),
    [](StateRef &ref) {
        return ref.watch(currentProfileProvider,
            [](const std::optional<Profile> &profile) { return profile ? profile->selectedMap : Shared<TextMap>(); });
    } };

const DerivedProvider<Shared<TextSet>> unfoldSetProvider { QStringLiteral("unfoldSetProvider"),
    [](StateRef &ref) {
        return ref.watch(currentProfileProvider,
            [](const std::optional<Profile> &profile) { return profile ? profile->unfoldSet : Shared<TextSet>(); });
    } };

const DerivedFamily<std::optional<QString>, QString> proxyNameProvider { QStringLiteral("proxyNameProvider"),
    [](StateRef &ref, const QString &groupName) {
        return ref.watch(selectedMapProvider, [groupName](const Shared<TextMap> &selected) -> std::optional<QString> {
            // Tells "nothing stored" from a stored empty text: the first gives an absent value,
            // the second a present but empty one.
            if (!selected->contains(groupName))
                return std::nullopt;
            return selected->value(groupName);
        });
    } };

const DerivedFamily<std::optional<QString>, QString> selectedProxyNameProvider { QStringLiteral(
                                                                                     "selectedProxyNameProvider"),
    [](StateRef &ref, const QString &groupName) -> std::optional<QString> {
        const std::optional<QString> stored = ref.watch(proxyNameProvider(groupName));
        const auto group = ref.watch(groupsProvider,
            [groupName](const SharedList<Group> &groups) { return GroupsExt::getGroup(groups.get(), groupName); });
        // An absent result means the group is unknown. When the group exists but nothing is stored
        // for it, an empty text is passed on and the group itself decides what counts as selected.
        if (!group)
            return std::nullopt;
        return group->getCurrentSelectedName(stored.value_or(QString()));
    } };

const DerivedFamily<SelectedProxyState, QString> realSelectedProxyStateProvider { QStringLiteral(
                                                                                      "realSelectedProxyStateProvider"),
    [](StateRef &ref, const QString &name) {
        // Both sources are watched whole, without a selector, because the chain may pass through
        // other groups than the one named.
        const SharedList<Group> groups = ref.watch(groupsProvider);
        const Shared<TextMap> selected = ref.watch(selectedMapProvider);
        return computeRealSelectedProxyState(name, groups.get(), selected);
    } };

const DerivedFamily<QString, std::optional<QString>> realTestUrlProvider { QStringLiteral("realTestUrlProvider"),
    [](StateRef &ref, const std::optional<QString> &testUrl) {
        const AppSettingProps settings = ref.watch(appSettingProvider);
        // Trimming comes before the test, so a request of spaces only counts as no request and
        // falls back to the URL from the settings. That one is trimmed as well and may itself be
        // empty.
        const QString asked = testUrl.value_or(QString()).trimmed();
        if (!asked.isEmpty())
            return asked;
        return settings.testUrl.trimmed();
    } };

const DerivedFamily<std::optional<qint64>, DelayRequest> delayProvider { QStringLiteral("delayProvider"),
    [](StateRef &ref, const DelayRequest &request) -> std::optional<qint64> {
        const QString url = ref.watch(realTestUrlProvider(request.testUrl));
        const SelectedProxyState state = ref.watch(realSelectedProxyStateProvider(request.proxyName));
        const QString ownUrl = state.testUrl.value_or(QString()).trimmed();
        // The URL carried by the resolved state wins over the one asked for, which in turn wins
        // over the settings. The lookup below uses the resolved proxy name, so a group shows the
        // delay of the proxy it leads to.
        const QString key = ownUrl.isEmpty() ? url : ownUrl;
        // Only the one entry: other delays arriving do not reach this value.
        return ref.watch(delayDataSourceProvider, [key, name = state.proxyName](const DelayMap &delays) {
            const auto perUrl = delays->constFind(key);
            if (perUrl == delays->constEnd())
                return std::optional<qint64>();
            // A name missing from the inner table gives an absent delay, the same result as an
            // entry stored without a value or a URL never tested.
            return perUrl.value()->value(name);
        });
    } };

const DerivedFamily<QString, Proxy> proxyDescProvider { QStringLiteral("proxyDescProvider"),
    [](StateRef &ref, const Proxy &proxy) {
        if (!selectionGroupTypeNames().contains(proxy.type))
            return proxy.type;
        // A matching type is not enough: the name must also be in the group list. A "Relay" entry
        // that is not listed there keeps its raw type as description.
        const bool isGroup = ref.watch(groupsProvider, [name = proxy.name](const SharedList<Group> &groups) {
            return GroupsExt::getGroup(groups.get(), name).has_value();
        });
        if (!isGroup)
            return proxy.type;
        const QString reached = ref.watch(realSelectedProxyStateProvider(proxy.name)).proxyName;
        // A chain that leads to no proxy shows the group's kind, for example "Auto (fastest)";
        // otherwise the card names the proxy reached.
        return reached.isEmpty() ? selectionGroupTypeLabel(proxy.type) : selectionNowText(reached);
    } };
