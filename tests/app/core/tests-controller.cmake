melvora_add_test(test_core_controller GROUP core_tests
  SOURCES
    CoreControllerTest.cpp
    CoreTasksTest.cpp
    FakeCoreHandler.h
    ProxyGroupsTest.cpp
  LIBS app_core app_platform app_common app_models Qt6::Concurrent)

# The controller against the stand-in core through the real core service.
melvora_add_test(test_core_controller_integration GROUP core_tests
  SOURCES
    CoreControllerIntegrationTest.cpp
  LIBS app_core app_platform app_common app_models Qt6::Network melvora_testsupport_app)
add_dependencies(core_tests TorvaneCore melvora-ipc)
target_compile_definitions(core_tests PRIVATE MELVORA_IPC_LIBRARY="$<TARGET_FILE:melvora-ipc>")
