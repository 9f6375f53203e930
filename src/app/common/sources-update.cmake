# Update manifest and the silent update check, the network file cache and the
# file-dialog interface.
list(APPEND COMMON_SOURCES
  FileCache.cpp FileCache.h
  IFileDialogs.h
  RemoteConfigTargets.h
  SilentUpdateCheck.cpp SilentUpdateCheck.h
  UpdateManifest.cpp UpdateManifest.h
  MelvoraUpdateVersion.cpp MelvoraUpdateVersion.h
)
list(APPEND COMMON_DEPS Qt6::Network QCoro6::Core QCoro6::Network tl::expected)
