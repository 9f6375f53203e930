# What the client asks of the operating system: version, core authorization
# for TUN, DNS switch, route and VPN probes, system proxy reading, permission
# checks, and the shell's channels.
list(APPEND COMMON_SOURCES
  DeviceInfo.cpp DeviceInfo.h
  JournalFile.cpp JournalFile.h
  MacOS.cpp MacOS.h
  MessagePresenter.h
  MethodChannel.cpp MethodChannel.h
  Permissions.cpp Permissions.h
  System.cpp System.h
  SystemAuthorize.cpp
  SystemProxyReading.cpp SystemProxyReading.h
  SystemTunProbes.cpp
  ThirdPartyProxies.cpp ThirdPartyProxies.h
  WifiNameService.h
  WindowControl.h
)
# The core's signature check and grant rule are the helper's own sources; the
# key is the one built into the helper.
list(APPEND COMMON_DEPS app_enum app_l10n Qt6::Concurrent QCoro6::Core tl::expected melvora_core_signature
  tunwarden_embedded_key)
