melvora_add_test(test_common_update
  SOURCES
    FileCacheTest.cpp
    NetworkTestUtil.h
    SilentUpdateCheckTest.cpp
    TaskProbe.h
    UpdateManifestTest.cpp
  LIBS app_common)

melvora_add_test(test_common_services
  SOURCES
    DAVClientTest.cpp
    NetworkTestUtil.h
    PickerTest.cpp
    PublicIpLookupTest.cpp
  LIBS app_common_services)

melvora_add_test(test_common_dialogs GUI
  SOURCES
    QtFileDialogsTest.cpp
    TaskProbe.h
  LIBS app_common_ui)
