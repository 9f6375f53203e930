# Core configuration overlay and parsed configuration document, with the
# shared JSON field readers, ordered collections and record hashing.
list(APPEND MODELS_SOURCES
  JsonFields.cpp JsonFields.h
  OrderedMap.h
  RecordHash.h
  Tun.cpp Tun.h
  FallbackFilter.cpp FallbackFilter.h
  Dns.cpp Dns.h
  GeoXUrl.cpp GeoXUrl.h
  PatchClashConfig.cpp PatchClashConfig.h
  Proxy.cpp Proxy.h
  ProxyGroup.cpp ProxyGroup.h
  ClashConfig.cpp ClashConfig.h
  CustomOverwriteDate.cpp CustomOverwriteDate.h
)
list(APPEND MODELS_DEPS tl::expected app_common)
