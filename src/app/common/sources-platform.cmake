# Data directory and paths, core provisioning, package information,
# preferences, logging.
list(APPEND COMMON_SOURCES
  AppPath.cpp AppPath.h
  CommonLog.cpp CommonLog.h
  CommonPrint.cpp CommonPrint.h
  Constant.cpp Constant.h
  CoreProvisioning.cpp CoreProvisioning.h
  FileExt.cpp FileExt.h
  PackageInfo.cpp PackageInfo.h
  Preferences.cpp Preferences.h
  SecretRedaction.cpp SecretRedaction.h
  SingleInstanceLock.cpp SingleInstanceLock.h
)
list(APPEND COMMON_DEPS app_enum Qt6::Concurrent QCoro6::Core tl::expected)
