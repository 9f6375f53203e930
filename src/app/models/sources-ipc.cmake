# Rules and rule text, the core IPC messages and the generic Result.
list(APPEND MODELS_SOURCES
  Action.cpp Action.h
  ActionParams.cpp ActionParams.h
  ActionResult.cpp ActionResult.h
  CoreEvent.cpp CoreEvent.h
  EnumChoice.h
  JsonDeep.h
  Result.h
  Rule.cpp Rule.h
)
# Rules draw ids and order keys from the common helpers.
list(APPEND MODELS_DEPS app_common tl::expected)
