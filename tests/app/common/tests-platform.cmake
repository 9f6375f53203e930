add_executable(common_lock_helper LockHelper.cpp)
target_link_libraries(common_lock_helper PRIVATE app_common)
set_target_properties(common_lock_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)

melvora_add_test(test_common_platform
  SOURCES
    AppPathTest.cpp
    CommonPrintTest.cpp
    CoreProvisioningTest.cpp
    PreferencesTest.cpp
    SingleInstanceLockTest.cpp
    SyncRecorder.cpp
    SyncRecorder.h
  LIBS app_common)
target_compile_definitions(test_common_platform PRIVATE LOCK_HELPER_PATH="$<TARGET_FILE:common_lock_helper>")
add_dependencies(test_common_platform common_lock_helper)
