melvora_add_test(test_common_helpers
  SOURCES
    AsyncHelpersTest.cpp
    DebouncerTest.cpp
    FixedListTest.cpp
    TaskProbe.h
  LIBS app_common)

melvora_add_test(test_common_yaml
  SOURCES
    YamlReadBack.h
    YamlTest.cpp
  LIBS app_common yaml-cpp)
