#pragma once

#include <QString>
#include <QStringList>

/// The service's domains and the tests that tell whether a host or URL
/// belongs to the service. All pure.
namespace MelvoraDomains
{
    /// The registrable domains the service uses now.
    [[nodiscard]] const QStringList &current();
    /// Every domain the service ever used: the current ones, then earlier ones.
    [[nodiscard]] const QStringList &all();
    /// Public free-DNS parents: anybody can register a name under them.
    [[nodiscard]] const QStringList &freeDnsParents();
}

/// True when `host`, lower-cased, equals `domain` or ends with "." + domain.
[[nodiscard]] bool isMelvoraHostUnder(const QString &host, const QString &domain);
/// True when `host` is under any of `domains`.
[[nodiscard]] bool isMelvoraHostUnderAny(const QString &host, const QStringList &domains);

/// The host is under one of the current service domains.
[[nodiscard]] bool isMelvoraCurrentHost(const QString &host);
/// The host is under one of all service domains.
[[nodiscard]] bool isMelvoraOwnHost(const QString &host);
/// isMelvoraOwnHost of the URL's host; the text is trimmed and parsed
/// leniently, the scheme is not looked at.
[[nodiscard]] bool isMelvoraProfileUrl(const QString &url);
/// isMelvoraCurrentHost of the URL's host, taken the same way.
[[nodiscard]] bool isMelvoraCurrentProfileUrl(const QString &url);
/// An https URL whose host equals one of `trustedHosts` (any case) or is under
/// one of all service domains.
[[nodiscard]] bool isMelvoraOwnSubscriptionUrl(const QString &url, const QStringList &trustedHosts = {});
