# Services that use the app's records or draw: each an area of its own, so
# that the records can keep building on app_common.

# Public-IP lookup, WebDAV backup transport, file and QR-code pickers.
find_package(ZXing REQUIRED)
melvora_area(app_common_services
  SOURCES
    DAVClient.cpp DAVClient.h
    Picker.cpp Picker.h
    PublicIpLookup.cpp PublicIpLookup.h
    QrCodeReader.cpp QrCodeReader.h
  DEPS app_common app_models app_l10n Qt6::Gui Qt6::Network Qt6::Concurrent QCoro6::Core QCoro6::Network
    tl::expected ZXing::ZXing)

# The platform's file dialogs behind IFileDialogs.
melvora_area(app_common_ui GUI
  SOURCES
    ui/QtFileDialogs.cpp ui/QtFileDialogs.h
  DEPS app_common Qt6::Widgets QCoro6::Core)
