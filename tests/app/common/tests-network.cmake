melvora_add_test(test_common_network
  SOURCES
    ProxyRuleTest.cpp
    RequestTest.cpp
    TestHttpServerTest.cpp
  LIBS app_common melvora_testsupport_app)

melvora_add_test(test_common_utils
  SOURCES
    HelpersTest.cpp
    UtilsTest.cpp
  LIBS app_common)
