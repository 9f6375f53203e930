melvora_add_test(test_common_ids
  SOURCES
    IndexingTest.cpp
    SnowflakeTest.cpp
  LIBS app_common)
