melvora_add_benchmark(bench_core_bridge
  SOURCES BridgeBench.cpp
  LIBS app_core
  MAIN CORE)
add_dependencies(bench_core_bridge TorvaneCore melvora-ipc)
target_compile_definitions(bench_core_bridge PRIVATE
  MELVORA_BINARY_DIR="${CMAKE_BINARY_DIR}"
  MELVORA_IPC_LIBRARY="$<TARGET_FILE:melvora-ipc>")
