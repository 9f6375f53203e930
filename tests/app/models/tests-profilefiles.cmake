melvora_add_test(test_profile_files
  SOURCES
    ProfileFilesTest.cpp
  LIBS app_models)
