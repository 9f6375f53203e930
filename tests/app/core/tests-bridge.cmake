# Core bridge: bindings, transport, protocol, process lifecycle.

# A library with every function but another interface hash.
add_library(test_other_interface_ipc SHARED OtherInterfaceIpc.cpp)
set_target_properties(test_other_interface_ipc PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/lib
  CXX_VISIBILITY_PRESET hidden)

melvora_add_test(test_core_bridge GROUP core_tests
  SOURCES
    BridgeTestUtil.h
    CoreServiceDisconnectTest.cpp
    CoreServiceIntegrationTest.cpp
    CoreServiceProtocolTest.cpp
    IPCCoreTransportTest.cpp
    NativeIpcLibTest.cpp
  LIBS app_core melvora_qttest melvora_testsupport_app)
add_dependencies(core_tests TorvaneCore melvora-ipc test_other_interface_ipc)
target_compile_definitions(core_tests PRIVATE
  MELVORA_IPC_LIBRARY="$<TARGET_FILE:melvora-ipc>"
  MELVORA_OTHER_INTERFACE_IPC_LIBRARY="$<TARGET_FILE:test_other_interface_ipc>")
