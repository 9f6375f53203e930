melvora_add_test(test_core_controller
  SOURCES
    CoreControllerTest.cpp
    CoreTasksTest.cpp
    FakeCoreHandler.h
    ProxyGroupsTest.cpp
  LIBS app_core app_platform app_common app_models Qt6::Concurrent)

# The controller against the stand-in core through the real core service.
melvora_add_test(test_core_controller_integration
  SOURCES
    CoreControllerIntegrationTest.cpp
  LIBS app_core app_platform app_common app_models Qt6::Network melvora_testsupport_app)
add_dependencies(test_core_controller_integration TorvaneCore melvora-ipc)
target_compile_definitions(test_core_controller_integration PRIVATE
  MELVORA_IPC_LIBRARY="$<TARGET_FILE:melvora-ipc>")
