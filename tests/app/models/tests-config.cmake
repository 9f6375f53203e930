melvora_add_test(test_models_config
  SOURCES
    PatchClashConfigTest.cpp
    ClashConfigTest.cpp
  LIBS app_models)
