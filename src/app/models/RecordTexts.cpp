// The text form and hash of the header-only records, defined once here
// instead of inline in every file that includes them.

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
