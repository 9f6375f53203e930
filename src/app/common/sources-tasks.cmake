# Background task runner and the JSON decoding task.
list(APPEND COMMON_SOURCES
  CoreTasks.cpp CoreTasks.h
)
list(APPEND COMMON_DEPS Qt6::Concurrent QCoro6::Core tl::expected)
