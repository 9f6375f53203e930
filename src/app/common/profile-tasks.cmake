# Background jobs on profiles and stored data: the final core configuration,
# override scripts, log text, backup and restore, settings migration.
melvora_area(app_profile_tasks
  SOURCES
    RealProfile.cpp RealProfile.h
  DEPS app_common app_models app_enum app_json Qt6::Core Qt6::Concurrent QCoro6::Core tl::expected
    tsl::ordered_map)
