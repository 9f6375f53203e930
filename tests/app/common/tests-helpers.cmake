melvora_add_test(test_common_helpers
  SOURCES
    AsyncHelpersTest.cpp
    DebouncerTest.cpp
    FixedListTest.cpp
  LIBS app_common)
