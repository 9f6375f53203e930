#pragma once

#include "common/Clock.h"
#include "l10n/Locale.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

#include <tl/expected.hpp>

#include <optional>
#include <type_traits>

/// Stateless helpers used across the client. Random values come from a
/// non-cryptographic generator and are never secrets.
namespace Utils
{
    /// The current time in microseconds since the Unix epoch, then 8 random
    /// lowercase letters.
    QString id();

    /// A random version-4 UUID, lowercase, 8-4-4-4-12.
    QString uuidV4();

    /// Compares dotted versions "major.minor.patch+build": negative when a is
    /// lower, positive when higher, 0 when equal. A piece that is not a
    /// decimal integer gives an error text.
    tl::expected<int, QString> compareVersions(const QString &a, const QString &b);

    /// The file name a Content-Disposition header carries: the percent-decoded
    /// part after "''" of "filename*", else "filename", else none.
    std::optional<QString> getFileNameForDisposition(const std::optional<QString> &header);

    /// "美沃 melvora_backup_<yyyy-MM-dd>.zip" for today.
    QString getBackupFileName(Clock &clock = Clock::system());
    /// "美沃 melvora_<yyyy-MM-dd>.log" for today.
    QString logFile(Clock &clock = Clock::system());

    /// The locale of a stored language setting ("zh_Hans_CN", "zh_Hant", "en").
    std::optional<Locale> getLocaleForString(const std::optional<QString> &text);

    /// One network interface as the local-address choice sees it.
    struct InterfaceAddresses
    {
        QString name;
        QList<QHostAddress> addresses;

        bool operator==(const InterfaceAddresses &) const = default;
    };

    /// The machine's interfaces that are up, without loopback and link-local
    /// addresses.
    QList<InterfaceAddresses> listInterfaces();
    /// The address of the first interface with one, Wi-Fi interfaces first,
    /// then those with an IPv4 address; IPv4 addresses first; "" when none.
    QString pickLocalIpAddress(QList<InterfaceAddresses> interfaces);
    QString getLocalIpAddress();

    /// The notes of a release text: the rest of every "- " item, empty ones dropped.
    QStringList parseReleaseBody(const std::optional<QString> &body);

    /// The label with its trailing "(n)" counter raised by one, or with "(1)"
    /// appended when it has none. The result always differs from the label.
    QString getOverwriteLabel(const QString &label);

    /// 20 to 200 characters, each a random CJK ideograph or ASCII letter/digit.
    QString generateRandomString();

    /// A shortcut of one key with modifiers, as a window's key handling matches it.
    struct SingleActivator
    {
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers modifiers;
        /// Whether held-down repeats of the key trigger it again.
        bool includeRepeats = true;

        /// Whether a key press matches: the same key with exactly these
        /// modifiers (keypad and other lock state aside).
        [[nodiscard]] bool accepts(int pressedKey, Qt::KeyboardModifiers pressed, bool autoRepeat = false) const;

        bool operator==(const SingleActivator &) const = default;
    };

    /// `key` with the platform's primary modifier alone: Command on macOS
    /// (which Qt reports as Control there), Control elsewhere.
    SingleActivator controlSingleActivator(Qt::Key key);

    /// Awaits task and hands its result back unchanged (the one place every
    /// core request passes through).
    template <typename T> QCoro::Task<T> handleWatch(QCoro::Task<T> task)
    {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            auto awaited = co_await std::move(task);
            co_return awaited;
        }
    }
}
