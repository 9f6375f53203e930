# Background jobs on profiles and stored data: the final core configuration,
# override scripts, log text, backup and restore, settings migration.
find_package(Qt6 REQUIRED COMPONENTS Qml)
melvora_area(app_profile_tasks
  SOURCES
    LogText.cpp LogText.h
    OverrideScript.cpp OverrideScript.h
    RealProfile.cpp RealProfile.h
  DEPS app_common app_models app_enum app_json Qt6::Core Qt6::Concurrent Qt6::Qml QCoro6::Core tl::expected
    tsl::ordered_map)
