# Background jobs on profiles and stored data: the final core configuration,
# override scripts, log text, backup and restore, settings migration.
find_package(Qt6 REQUIRED COMPONENTS Qml)
find_package(QuaZip-Qt6 REQUIRED)
melvora_area(app_profile_tasks
  SOURCES
    BackupTasks.cpp BackupTasks.h
    LegacyData.cpp LegacyData.h
    LogText.cpp LogText.h
    Migration.cpp Migration.h
    OverrideScript.cpp OverrideScript.h
    RealProfile.cpp RealProfile.h
  DEPS app_common app_database app_l10n app_models app_enum app_json Qt6::Core Qt6::Concurrent Qt6::Qml QCoro6::Core tl::expected
    tsl::ordered_map QuaZip::QuaZip)
