melvora_add_test(test_common_helpers
  SOURCES
    AsyncHelpersTest.cpp
    DebouncerTest.cpp
    FixedListTest.cpp
  LIBS app_common)

# libyaml is the second reader the writer's output is checked against.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LibYaml REQUIRED IMPORTED_TARGET yaml-0.1)

melvora_add_test(test_common_yaml
  SOURCES
    YamlFuzzTest.cpp
    YamlReadBack.h
    YamlReaders.h
    YamlTest.cpp
  LIBS app_common yaml-cpp PkgConfig::LibYaml)
