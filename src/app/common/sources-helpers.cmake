# Clock, debounce and throttle, retry, async lock, future helpers, bounded list,
# the byte-chunk converter.
list(APPEND COMMON_SOURCES
  AsyncLock.h
  Clock.cpp Clock.h
  Debouncer.cpp Debouncer.h
  FixedList.h
  FunctionKey.h
  Retry.h
  Settled.h
  Throttler.cpp Throttler.h
  Uint8ListToListIntConverter.cpp Uint8ListToListIntConverter.h
  WithTimeout.h
)
list(APPEND COMMON_DEPS app_enum melvora_material_async QCoro6::Core)
