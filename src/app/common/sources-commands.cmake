# The one way macOS command-line tools are run.
list(APPEND COMMON_SOURCES
  CommandRunner.cpp CommandRunner.h
)
list(APPEND COMMON_DEPS QCoro6::Core)
