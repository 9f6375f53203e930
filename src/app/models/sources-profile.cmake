# Profiles, subscription quotas and the core's proxy and provider payloads,
# with the shared collections and ISO 8601 date-times the records use.
list(APPEND MODELS_SOURCES
  Ids.h
  FieldTable.h
  ProfileFields.h
  Shared.h
  IsoDateTime.cpp IsoDateTime.h
  SubscriptionInfo.cpp SubscriptionInfo.h
  Profile.cpp Profile.h
  ProfileRuleLink.cpp ProfileRuleLink.h
  Delay.cpp Delay.h
  ProxiesData.cpp ProxiesData.h
  ExternalProvider.cpp ExternalProvider.h
)
# Profiles draw ids and label helpers from the common helpers.
list(APPEND MODELS_DEPS app_common tl::expected)
