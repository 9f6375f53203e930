melvora_add_test(test_models_profile
  SOURCES
    RecordTestSupport.h
    ProfileTest.cpp
    ProviderPayloadTest.cpp
  LIBS app_models)
