# Background task runner, the JSON decoding task and the YAML writer.
list(APPEND COMMON_SOURCES
  CoreTasks.cpp CoreTasks.h
  Yaml.cpp Yaml.h
)
list(APPEND COMMON_DEPS Qt6::Concurrent QCoro6::Core tl::expected)
