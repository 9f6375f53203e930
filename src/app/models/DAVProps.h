#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "json/JsonFwd.h"

/// The WebDAV server that backups go to, stored under "davProps". The
/// password is a secret: it is kept in the system credential store
/// (DavPasswordStore), never written by toJson and never shown by toString.
struct DAVProps
{
    QString uri;
    QString user;
    QString password;
    QString fileName = QStringLiteral("backup.zip");

    /// "uri" and "user" are required strings. A "password" string, which
    /// documents of older versions still hold, is read so that it can be
    /// moved to the credential store.
    [[nodiscard]] static tl::expected<DAVProps, QString> fromJson(const Json &json);
    /// "uri", "user" and "fileName"; never the password.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const DAVProps &) const = default;
};

size_t qHash(const DAVProps &props, size_t seed = 0);
