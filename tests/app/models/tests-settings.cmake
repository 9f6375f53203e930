melvora_add_test(test_models_settings
  SOURCES
    SettingsRecordsTest.cpp
    DavPasswordStoreTest.cpp
    ViewStatesTest.cpp
  LIBS app_models)
