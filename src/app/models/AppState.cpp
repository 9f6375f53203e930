/*
 * Defines the start state, and the text and hash forms of the runtime state and the system bar
 * style. Field tables list the members, and two local codecs cover those that need a text and hash
 * form of their own: the view size and the bounded lists. No JSON conversion is generated from
 * these tables.
 */
#include "models/AppState.h"

#include "models/FieldTable.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Shown as "Size(w, h)"; hashed by its two lengths.
    struct ViewSizeCodec : FieldCodec<QSizeF>
    {
        static QString text(const QSizeF &size)
        {
            // QString::number prints a double with up to six significant digits, so 1280 by 720.5
            // gives "Size(1280, 720.5)".
            return u"Size("_s + QString::number(size.width()) + u", "_s + QString::number(size.height()) + u')';
        }
        static size_t hashForm(const QSizeF &size) { return recordHash(0, size.width(), size.height()); }
    };

    /// A bounded list: shown as its items; its maximum length is part of its value.
    template <class T> struct BoundedListCodec : FieldCodec<FixedList<T>>
    {
        static QString text(const FixedList<T> &list) { return recordValueText(list.list()); }
        // Two empty lists with maximum lengths 30 and 1000 feed different values into the hash,
        // although their text forms look the same.
        static size_t hashForm(const FixedList<T> &list) { return recordHash(0, list.maxLength(), list.list()); }
    };

    constexpr auto systemUiOverlayStyleFields
        = std::tuple(field(&SystemUiOverlayStyle::statusBarColor, "statusBarColor"),
            field(&SystemUiOverlayStyle::statusBarIconBrightness, "statusBarIconBrightness"),
            field(&SystemUiOverlayStyle::systemNavigationBarColor, "systemNavigationBarColor"),
            field(&SystemUiOverlayStyle::systemNavigationBarIconBrightness, "systemNavigationBarIconBrightness"));

    constexpr auto appStateFields = std::tuple(field(&AppState::isInit, "isInit"),
        field(&AppState::backBlock, "backBlock"), field(&AppState::pageLabel, "pageLabel"),
        field(&AppState::packages, "packages"), field(&AppState::sortNum, "sortNum"),
        field<ViewSizeCodec>(&AppState::viewSize, "viewSize"), field(&AppState::sideWidth, "sideWidth"),
        field(&AppState::delayMap, "delayMap"), field(&AppState::groups, "groups"),
        field(&AppState::checkIpNum, "checkIpNum"), field(&AppState::brightness, "brightness"),
        field(&AppState::runTime, "runTime"), field(&AppState::providers, "providers"),
        field(&AppState::localIp, "localIp"), field<BoundedListCodec<TrackerInfo>>(&AppState::requests, "requests"),
        field(&AppState::version, "version"), field<BoundedListCodec<Log>>(&AppState::logs, "logs"),
        field<BoundedListCodec<Traffic>>(&AppState::traffics, "traffics"),
        field(&AppState::totalTraffic, "totalTraffic"), field(&AppState::realTunEnable, "realTunEnable"),
        field(&AppState::loading, "loading"), field(&AppState::systemUiOverlayStyle, "systemUiOverlayStyle"),
        field(&AppState::coreStatus, "coreStatus"));
}

MELVORA_RECORD_TEXT_AND_HASH(SystemUiOverlayStyle, systemUiOverlayStyleFields)

AppState AppState::initial(Brightness brightness, std::optional<int> osMajorVersion)
{
    // Members not set below keep their header initialisers, such as the dashboard page, the
    // connecting core and the list capacities of 1000, 1000 and 30.
    AppState state;
    state.brightness = brightness;
    // The member is a plain int, so an absent version has to be folded into a number.
    state.version = osMajorVersion.value_or(0);
    return state;
}

MELVORA_RECORD_TEXT_AND_HASH(AppState, appStateFields)
