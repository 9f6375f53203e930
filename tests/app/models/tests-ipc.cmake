melvora_add_test(test_models_ipc
  SOURCES
    CoreMessagesTest.cpp
    RuleTest.cpp
  LIBS app_models)
