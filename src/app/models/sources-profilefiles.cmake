# A profile's YAML file: written to a private temporary file, checked by the
# core (or locally while it cannot answer) and only then put in place.
list(APPEND MODELS_SOURCES
  ConfigValidator.h
  ProfileFiles.cpp ProfileFiles.h
)
list(APPEND MODELS_DEPS app_common tl::expected QCoro6::Core QCoro6::Network Qt6::Concurrent yaml-cpp)
