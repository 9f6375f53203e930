#pragma once

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <optional>

#include "models/Config.h"
#include "settings/DavPasswordStore.h"

class Preferences;

/// The settings record as the preferences store keeps it under "config",
/// with the WebDAV password kept in the credential store instead.
namespace ConfigStore
{
    /// The stored settings, strictly decoded, with the WebDAV password filled
    /// in from the credential store (a password an older document still held
    /// is moved there). Nothing when no settings are stored; an error when
    /// the stored document does not decode.
    [[nodiscard]] QCoro::Task<tl::expected<std::optional<Config>, QString>> load(
        Preferences &preferences, DavPasswordStore &passwords);

    /// Files the WebDAV password in the credential store (when it changed
    /// since `previous`, the settings as last saved), then stores the
    /// document, which never holds the password. A credential store that
    /// cannot be written is logged and does not stop the save. Yields the
    /// preferences store's success.
    [[nodiscard]] QCoro::Task<bool> save(Preferences &preferences, DavPasswordStore &passwords, Config config,
        std::optional<Config> previous = std::nullopt);
}
