# Core controller, proxy group building and the geo databases shipped with the app.
qt_add_resources(CORE_CONTROLLER_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/assets/core_geo_assets.qrc)
list(APPEND CORE_SOURCES
  CoreController.cpp CoreController.h
  CoreHandlerInterface.cpp CoreHandlerInterface.h
  ProxyGroups.cpp ProxyGroups.h
  ${CORE_CONTROLLER_RESOURCES}
)
list(APPEND CORE_DEPS app_common app_models)
