#pragma once

#include <optional>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "json/JsonFwd.h"

class Preferences;

/// The built-in panel bases, in the order requests try them.
[[nodiscard]] const QStringList &melvoraBuiltInPanelBases();

/// Keeps the https origins of `value` (a JSON list of texts) that are trusted
/// service hosts without port, user information, query, fragment or path, as
/// "https://" + lower-case host, without duplicates, at most 8. Anything else
/// gives an empty list.
[[nodiscard]] QStringList sanitizeRemotePanelHosts(const Json &value);
[[nodiscard]] QStringList sanitizeRemotePanelHosts(const QStringList &value);

/// Under a current service domain and not under a free-DNS parent.
[[nodiscard]] bool isMelvoraTrustedRemoteHost(const QString &host);

/// One trusted https base URL with its path ("https://" + host + path, an
/// empty path as "/"), or nothing.
[[nodiscard]] std::optional<QString> sanitizeRemoteBaseUrl(const Json &value);

/// The panel bases of the process: the remote list the service published
/// (stored for the next start) in front of the built-in bases.
class MelvoraPanelHosts final
{
public:
    static constexpr auto preferenceKey = "mw_remote_panel_hosts_v1";
    static constexpr qsizetype maxRemoteHosts = 8;

    explicit MelvoraPanelHosts(Preferences &preferences, QStringList builtInBases = melvoraBuiltInPanelBases());
    MelvoraPanelHosts(const MelvoraPanelHosts &) = delete;
    MelvoraPanelHosts &operator=(const MelvoraPanelHosts &) = delete;

    /// The remote hosts followed by the built-in bases, later duplicates dropped.
    [[nodiscard]] QStringList hosts() const;
    [[nodiscard]] QStringList remoteHosts() const { return m_remote; }

    /// Replaces the remote list with the sanitised `value` when that is not
    /// empty and differs, and stores it. Never fails.
    QCoro::Task<> apply(Json value);
    /// Makes the stored list (sanitised) the remote list. Never fails.
    QCoro::Task<> load();

    /// Tests point the client at their own panel.
    void setBuiltInBasesForTest(QStringList bases) { m_builtIn = std::move(bases); }

private:
    Preferences &m_preferences;
    QStringList m_builtIn;
    QStringList m_remote;
};
