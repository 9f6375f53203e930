# Jobs on profiles and stored data: final configuration, scripts, backup,
# restore, migration.
melvora_add_test(test_profile_tasks
  SOURCES
    AwaitTaskCommon.h
    BackupTasksTest.cpp
    MigrationTest.cpp
    OverrideScriptTest.cpp
    RealProfileTest.cpp
    YamlReadBack.h
  LIBS app_profile_tasks app_database app_l10n app_common app_models yaml-cpp QuaZip::QuaZip)
