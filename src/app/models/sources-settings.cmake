# The persisted settings record with its sub-records, the WebDAV password in
# the credential store, the inputs of the background tasks and the derived
# view states.
list(APPEND MODELS_SOURCES
  AppSettingProps.cpp AppSettingProps.h
  NetworkProps.cpp NetworkProps.h
  AccessControlProps.cpp AccessControlProps.h
  VpnProps.cpp VpnProps.h
  TextScale.cpp TextScale.h
  ThemeProps.cpp ThemeProps.h
  ProxiesStyleProps.cpp ProxiesStyleProps.h
  WindowProps.cpp WindowProps.h
  DAVProps.cpp DAVProps.h
  HotKeyAction.cpp HotKeyAction.h
  Config.cpp Config.h
  ConfigStore.cpp ConfigStore.h
  DavPasswordStore.cpp DavPasswordStore.h
  ComputeGroupsState.h
  MakeRealProfileState.h
  SetupState.h
  MigrationData.h
  ProxyState.h
  AppBarSearchState.h
  AppBarState.h
  CommonMessage.h
  DashboardState.h
  GroupsState.h
  MoreToolsSelectorState.h
  NavigationItemsState.h
  NavigationState.h
  NetworkDetectionState.h
  ProfilesState.h
  ProxiesListHeaderSelectorState.h
  ProxiesListState.h
  ProxiesTabState.h
  SelectedProxyState.h
  TrayState.h
  TrayTitleState.h
  ValueTuple.h
  ${CMAKE_CURRENT_SOURCE_DIR}/../common/credentials/ICredentialStore.h
  ${CMAKE_CURRENT_SOURCE_DIR}/../common/credentials/CredentialStoreImpl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../common/credentials/CredentialStoreImpl.h
)
# GLOBAL so that every directory linking the models sees the keyring target.
find_package(Qt6Keychain REQUIRED GLOBAL)
# The theme settings name the colour toolkit's scheme variants.
list(APPEND MODELS_DEPS app_common tl::expected QCoro6::Core Qt6Keychain::Qt6Keychain
  melvora_material_color)
