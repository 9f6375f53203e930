# The core's runtime payloads (connections, logs, groups, traffic), the list
# states of the logs and connections pages, the public-IP record, scripts,
# the small records pages pass around and the runtime state's start values.
list(APPEND MODELS_SOURCES
  Callback.h
  Log.cpp Log.h
  Metadata.cpp Metadata.h
  TrackerInfo.cpp TrackerInfo.h
  Group.cpp Group.h
  Traffic.cpp Traffic.h
  LogsState.cpp LogsState.h
  TrackerInfosState.cpp TrackerInfosState.h
  DelayState.cpp DelayState.h
  IpInfo.cpp IpInfo.h
  Script.cpp Script.h
  FileInfo.cpp FileInfo.h
  UpdatingMessage.h
  NavigationItem.h
  Field.h
  IconButtonData.h
  PopupMenuItemData.h
  CloseWindowIntent.h
  Package.h
  AppState.cpp AppState.h
)
# Scripts read and write their files off the calling thread.
list(APPEND MODELS_DEPS app_common tl::expected QCoro6::Core Qt6::Concurrent)
