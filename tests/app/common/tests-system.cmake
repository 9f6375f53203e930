melvora_add_test(test_common_system
  SOURCES
    MacOSDnsTest.cpp
    MethodChannelTest.cpp
    PermissionsTest.cpp
    SystemAuthorizeTest.cpp
    SystemNativeCoreTest.cpp
    SystemProxyReadingTest.cpp
    SystemTest.cpp
    ThirdPartyProxiesTest.cpp
  LIBS app_common app_wifi_ssid app_l10n melvora_testsupport_mac tunwarden_testsupport)
