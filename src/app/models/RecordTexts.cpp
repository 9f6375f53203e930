// The field tables, text form and hash of the header-only records, kept here
// so the files that include them need no JSON codecs.

#include "models/AppBarSearchState.h"
#include "models/AppBarState.h"
#include "models/CommonMessage.h"
#include "models/DashboardState.h"
#include "models/Field.h"
#include "models/FieldTable.h"
#include "models/GroupsState.h"
#include "models/IconButtonData.h"
#include "models/MoreToolsSelectorState.h"
#include "models/NavigationItem.h"
#include "models/NavigationItemsState.h"
#include "models/NavigationState.h"
#include "models/NetworkDetectionState.h"
#include "models/Package.h"
#include "models/ProxiesListHeaderSelectorState.h"
#include "models/ProxiesListState.h"
#include "models/ProxiesTabState.h"
#include "models/ProxyState.h"
#include "models/SelectedProxyState.h"
#include "models/UpdatingMessage.h"

#include <QStringList>

#include <chrono>
#include <tuple>

namespace
{
    // Entry order is the order of the text: onSearch, autoAddSearch, query. The string is the
    // label shown and is written by hand, so renaming a member does not change the text.
    constexpr auto appBarSearchStateFields = std::tuple(field(&AppBarSearchState::onSearch, "onSearch"),
        field(&AppBarSearchState::autoAddSearch, "autoAddSearch"), field(&AppBarSearchState::query, "query"));

    /// Widgets have no text form: they show by address.
    struct AppBarActionsCodec : FieldCodec<SharedList<QWidget *>>
    {
        // The codec declares only this function and inherits the rest from FieldCodec. No widget
        // is dereferenced, only the pointer values are read.
        static QString text(const SharedList<QWidget *> &widgets)
        {
            QStringList addresses;
            // quintptr is wide enough to hold a pointer, so no bits are lost. Base 16 output
            // carries no prefix, hence the added "0x"; the address 8000 shows as "0x1f40" and a
            // null pointer as "0x0".
            for (const QWidget *widget : widgets)
                addresses.append(QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(widget), 16));
            // Joining no addresses gives an empty string, so an empty list shows as "[]", the same
            // form recordValueText gives other lists.
            return QLatin1Char('[') + addresses.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
    };

    // A record with a single field still needs the tuple, so that its table has the same shape as
    // the longer ones.
    constexpr auto appBarEditStateFields = std::tuple(field(&AppBarEditState::onExit, "onExit"));

    // recordValueText has no branch for a raw pointer, so the actions get their text from
    // AppBarActionsCodec instead. The other two fields name no codec.
    constexpr auto appBarStateFields = std::tuple(field<AppBarActionsCodec>(&AppBarState::actions, "actions"),
        field(&AppBarState::searchState, "searchState"), field(&AppBarState::editState, "editState"));

    /// The duration shows as "3000ms".
    struct MessageDurationCodec : FieldCodec<std::chrono::milliseconds>
    {
        // The parameter type fixes the unit: a duration given as 2 seconds arrives as 2000 and
        // shows as "2000ms".
        static QString text(std::chrono::milliseconds value)
        {
            return QString::number(value.count()) + QStringLiteral("ms");
        }
        // The plain count stands in for the duration, so equal durations give equal hash input, as
        // a hash that agrees with operator== must.
        static qint64 hashForm(std::chrono::milliseconds value) { return value.count(); }
    };

    constexpr auto messageActionStateFields
        = std::tuple(field(&MessageActionState::label, "label"), field(&MessageActionState::onPressed, "onPressed"));

    // Only the duration names a codec, which supplies both its "ms" text and the number to hash.
    constexpr auto commonMessageFields = std::tuple(field(&CommonMessage::id, "id"),
        field(&CommonMessage::text, "text"), field<MessageDurationCodec>(&CommonMessage::duration, "duration"),
        field(&CommonMessage::actionState, "actionState"));

    constexpr auto dashboardStateFields = std::tuple(field(&DashboardState::dashboardWidgets, "dashboardWidgets"),
        field(&DashboardState::contentWidth, "contentWidth"));

    // Field, the record, and field(), the helper that makes a table entry, differ only in the case
    // of one letter.
    constexpr auto inputFieldFields = std::tuple(
        field(&Field::label, "label"), field(&Field::value, "value"), field(&Field::validator, "validator"));

    constexpr auto groupsStateFields = std::tuple(field(&GroupsState::value, "value"));

    // The template argument selects the codec for the icon, while onPressed is left to the one
    // field() picks by itself.
    constexpr auto iconButtonDataFields = std::tuple(
        field<CodePointCodec>(&IconButtonData::icon, "icon"), field(&IconButtonData::onPressed, "onPressed"));

    constexpr auto moreToolsSelectorStateFields
        = std::tuple(field(&MoreToolsSelectorState::navigationItems, "navigationItems"));

    // The icon uses the same codec as in IconButtonData, so a change to CodePointCodec affects
    // both records.
    constexpr auto navigationItemFields = std::tuple(field<CodePointCodec>(&NavigationItem::icon, "icon"),
        field(&NavigationItem::label, "label"), field(&NavigationItem::description, "description"),
        field(&NavigationItem::builder, "builder"), field(&NavigationItem::keep, "keep"),
        field(&NavigationItem::path, "path"), field(&NavigationItem::modes, "modes"));

    constexpr auto navigationItemsStateFields = std::tuple(field(&NavigationItemsState::value, "value"));

    constexpr auto navigationStateFields = std::tuple(field(&NavigationState::pageLabel, "pageLabel"),
        field(&NavigationState::navigationItems, "navigationItems"), field(&NavigationState::viewMode, "viewMode"),
        field(&NavigationState::locale, "locale"), field(&NavigationState::currentIndex, "currentIndex"));

    constexpr auto networkDetectionStateFields = std::tuple(
        field(&NetworkDetectionState::isLoading, "isLoading"), field(&NetworkDetectionState::ipInfo, "ipInfo"));

    constexpr auto packageFields = std::tuple(field(&Package::packageName, "packageName"),
        field(&Package::label, "label"), field(&Package::system, "system"));

    constexpr auto proxiesListHeaderSelectorStateFields
        = std::tuple(field(&ProxiesListHeaderSelectorState::offset, "offset"),
            field(&ProxiesListHeaderSelectorState::currentIndex, "currentIndex"));

    // This table and the one for ProxiesTabState share the groups, proxyCardType and columns
    // entries and differ only in the second. A shared label has to be changed in both to stay the
    // same.
    constexpr auto proxiesListStateFields = std::tuple(field(&ProxiesListState::groups, "groups"),
        field(&ProxiesListState::currentUnfoldSet, "currentUnfoldSet"),
        field(&ProxiesListState::proxyCardType, "proxyCardType"), field(&ProxiesListState::columns, "columns"));

    constexpr auto proxiesTabStateFields = std::tuple(field(&ProxiesTabState::groups, "groups"),
        field(&ProxiesTabState::currentGroupName, "currentGroupName"),
        field(&ProxiesTabState::proxyCardType, "proxyCardType"), field(&ProxiesTabState::columns, "columns"));

    // Covers all four members in declaration order. A member added to ProxyState must be added
    // here by hand: its defaulted operator== takes in the new member automatically, but this table
    // does not.
    constexpr auto proxyStateFields
        = std::tuple(field(&ProxyState::isStart, "isStart"), field(&ProxyState::systemProxy, "systemProxy"),
            field(&ProxyState::bassDomain, "bassDomain"), field(&ProxyState::port, "port"));

    constexpr auto selectedProxyStateFields = std::tuple(field(&SelectedProxyState::proxyName, "proxyName"),
        field(&SelectedProxyState::group, "group"), field(&SelectedProxyState::testUrl, "testUrl"));

    constexpr auto updatingMessageFields
        = std::tuple(field(&UpdatingMessage::label, "label"), field(&UpdatingMessage::message, "message"));
}

// These lines must stay outside the unnamed namespace. A member function such as
// ProxyState::toString() can only be defined in a namespace that encloses its class, and a qHash
// defined in there would be a different function from the one the header declares. They must also
// follow the tables they name.
MELVORA_RECORD_TEXT_AND_HASH(AppBarSearchState, appBarSearchStateFields)
MELVORA_RECORD_TEXT_AND_HASH(AppBarEditState, appBarEditStateFields)
MELVORA_RECORD_TEXT_AND_HASH(AppBarState, appBarStateFields)
MELVORA_RECORD_TEXT_AND_HASH(MessageActionState, messageActionStateFields)
MELVORA_RECORD_TEXT_AND_HASH(CommonMessage, commonMessageFields)
MELVORA_RECORD_TEXT_AND_HASH(DashboardState, dashboardStateFields)
MELVORA_RECORD_TEXT_AND_HASH(Field, inputFieldFields)
MELVORA_RECORD_TEXT_AND_HASH(GroupsState, groupsStateFields)
MELVORA_RECORD_TEXT_AND_HASH(IconButtonData, iconButtonDataFields)
MELVORA_RECORD_TEXT_AND_HASH(MoreToolsSelectorState, moreToolsSelectorStateFields)
MELVORA_RECORD_TEXT_AND_HASH(NavigationItem, navigationItemFields)
MELVORA_RECORD_TEXT_AND_HASH(NavigationItemsState, navigationItemsStateFields)
MELVORA_RECORD_TEXT_AND_HASH(NavigationState, navigationStateFields)
MELVORA_RECORD_TEXT_AND_HASH(NetworkDetectionState, networkDetectionStateFields)
MELVORA_RECORD_TEXT_AND_HASH(Package, packageFields)
MELVORA_RECORD_TEXT_AND_HASH(ProxiesListHeaderSelectorState, proxiesListHeaderSelectorStateFields)
MELVORA_RECORD_TEXT_AND_HASH(ProxiesListState, proxiesListStateFields)
MELVORA_RECORD_TEXT_AND_HASH(ProxiesTabState, proxiesTabStateFields)
MELVORA_RECORD_TEXT_AND_HASH(ProxyState, proxyStateFields)
MELVORA_RECORD_TEXT_AND_HASH(SelectedProxyState, selectedProxyStateFields)
MELVORA_RECORD_TEXT_AND_HASH(UpdatingMessage, updatingMessageFields)
