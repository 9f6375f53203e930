# HTTP clients, the subscription download, the process proxy rule, network
# helpers and the general utilities.
list(APPEND COMMON_SOURCES
  CancelToken.cpp
  CancelToken.h
  DateTimeExt.cpp
  DateTimeExt.h
  HttpClient.cpp
  HttpClient.h
  HttpError.cpp
  HttpError.h
  HttpResponse.h
  Iterable.h
  NetworkInterfaceExt.cpp
  NetworkInterfaceExt.h
  NumExt.cpp
  NumExt.h
  ProxyChoice.cpp
  ProxyChoice.h
  Request.cpp
  Request.h
  StringExt.cpp
  StringExt.h
  TorvaneHttpOverrides.cpp
  TorvaneHttpOverrides.h
  Utils.cpp
  Utils.h
)
list(APPEND COMMON_DEPS Qt6::Network Qt6::Concurrent QCoro6::Core QCoro6::Network tl::expected app_enum app_l10n)
