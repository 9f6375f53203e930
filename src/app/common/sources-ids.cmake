# Time-ordered ids and fractional order keys.
list(APPEND COMMON_SOURCES
  Indexing.cpp Indexing.h
  Snowflake.cpp Snowflake.h
)
list(APPEND COMMON_DEPS tl::expected)
