#pragma once

// The final core configuration: the profile's own configuration with the
// user's core settings, DNS policy, provider cache paths, rules and custom
// groups laid over it. The step order fixes the key order of config.yaml:
// the profile's keys keep their place, new keys follow in the order they are
// first written.

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <tl/expected.hpp>

#include "models/MakeRealProfileState.h"
#include "models/Tun.h"
#include "models/ValueTuple.h"
#include "json/JsonFwd.h"

namespace RealProfile
{
    /// The YAML text of the final configuration in UTF-8, as it goes to the
    /// file (a), and the MD5 of those bytes as 32 lowercase hexadecimal
    /// digits (b).
    using Result = VM2<QByteArray, QString>;

    /// Builds the final configuration on the calling thread. A profile value
    /// of the wrong kind (a `dns` that is not a map, a rule line without a
    /// target, ...) gives the error text; nothing is written anywhere.
    [[nodiscard]] tl::expected<Result, QString> make(const MakeRealProfileState &state);

    /// make() in a background worker.
    QCoro::Task<tl::expected<Result, QString>> makeRealProfileTask(MakeRealProfileState state);

    /// Writes the TUN settings the client controls into the `tun` map of
    /// `config` (created when missing), leaving the profile's other TUN keys.
    Json &applyTunToConfig(Json &config, const Tun &tun);

    /// The value of a host or nameserver-policy entry: the list of its parts
    /// when the text holds more than one, else the text unchanged.
    [[nodiscard]] Json splitHostValue(const QString &value);

    /// Where the core caches a remote provider of the profile: `kind` is
    /// "proxies" or "rules".
    [[nodiscard]] QString providerCachePath(
        const QString &profilesPath, qint64 profileId, QStringView kind, const std::string &url);
}
