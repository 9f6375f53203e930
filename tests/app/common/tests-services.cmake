melvora_add_test(test_common_update
  SOURCES
    FileCacheTest.cpp
    SilentUpdateCheckTest.cpp
    UpdateManifestTest.cpp
  LIBS app_common melvora_testsupport_app)

melvora_add_test(test_common_services
  SOURCES
    DAVClientTest.cpp
    PickerTest.cpp
    PublicIpLookupTest.cpp
  LIBS app_common_services melvora_testsupport_app)

melvora_add_test(test_common_dialogs GUI
  SOURCES
    QtFileDialogsTest.cpp
  LIBS app_common_ui)

melvora_add_test(test_settings_store
  SOURCES
    DavPasswordStoreTest.cpp
  LIBS app_common_services)

melvora_add_test(test_profile_files
  SOURCES
    ProfileFilesTest.cpp
  LIBS app_profile_files)
