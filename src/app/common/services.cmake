# Services that use the app's records or draw: each an area of its own, so
# that the records can keep building on app_common.

# Public-IP lookup, WebDAV backup transport with the settings store and the
# WebDAV password in the credential store, file and QR-code pickers.
find_package(ZXing REQUIRED)
# GLOBAL so that every directory linking the services sees the keyring target.
find_package(Qt6Keychain REQUIRED GLOBAL)
melvora_area(app_common_services
  SOURCES
    ConfigStore.cpp ConfigStore.h
    credentials/CredentialStoreImpl.cpp credentials/CredentialStoreImpl.h
    credentials/ICredentialStore.h
    DAVClient.cpp DAVClient.h
    DavPasswordStore.cpp DavPasswordStore.h
    Picker.cpp Picker.h
    PublicIpLookup.cpp PublicIpLookup.h
    QrCodeReader.cpp QrCodeReader.h
  DEPS app_common app_models app_l10n Qt6::Gui Qt6::Network Qt6::Concurrent QCoro6::Core QCoro6::Network
    tl::expected ZXing::ZXing Qt6Keychain::Qt6Keychain)

# A profile's YAML file: written to a private temporary file, checked by the
# core (or locally while it cannot answer) and only then put in place.
melvora_area(app_profile_files
  SOURCES
    ConfigValidator.h
    ProfileFiles.cpp ProfileFiles.h
  DEPS app_common app_models tl::expected QCoro6::Core QCoro6::Network Qt6::Concurrent yaml-cpp)

# The platform's file dialogs behind IFileDialogs.
melvora_area(app_common_ui GUI
  SOURCES
    ui/QtFileDialogs.cpp ui/QtFileDialogs.h
  DEPS app_common Qt6::Widgets QCoro6::Core)
