melvora_add_test(test_models_runtime
  SOURCES
    RecordTestSupport.h
    RuntimePayloadTest.cpp
    ListStatesTest.cpp
    IpInfoTest.cpp
    CommonRecordsTest.cpp
    AppStateTest.cpp
  LIBS app_models)
