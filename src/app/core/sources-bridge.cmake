# Core bridge: native IPC bindings, frame transport, request protocol, event
# bus and the core process.

# The library is opened at run time, never linked: only its header is used.
if(NOT TARGET melvora_ipc_headers)
  add_library(melvora_ipc_headers INTERFACE)
  target_include_directories(melvora_ipc_headers INTERFACE ${CMAKE_SOURCE_DIR}/src/ipc/include)
endif()

list(APPEND CORE_SOURCES
  CoreEventManager.cpp CoreEventManager.h
  CoreService.cpp CoreService.h
  IPCCoreTransport.cpp IPCCoreTransport.h
  IpcBackend.h
  NativeIpcLib.cpp NativeIpcLib.h
)
list(APPEND CORE_DEPS melvora_ipc_headers QCoro6::Core)
