#pragma once

// What the account pages compute from the panel's answers, apart from any
// widget: the referral link, the transfer amount, the commission lines, the
// data-usage figures and the announcements' plain text.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "melvora/MelvoraSupportModels.h"
#include "network/RemoteConfigTargets.h"

class AppLocalizations;

/// The referral link: `base` with its query parameter "code" set to `code`
/// (replacing one already there, keeping the others); empty without a code.
[[nodiscard]] QString melvoraReferralLink(const QString &base, const std::optional<QString> &code);

/// The cents of a transfer amount typed in yuan, read from the decimal text
/// exactly and rounded half away from zero to the cent ("12.5" is 1250,
/// "0.001" is 0); 0 when the text is not a plain decimal number.
[[nodiscard]] qint64 melvoraTransferCents(const QString &text);

/// The settlement line for `rate`, when the configuration sets a fee.
[[nodiscard]] std::optional<QString> melvoraSettlementText(
    const std::optional<MelvoraCommConfig> &config, qint64 rate, const AppLocalizations &texts);

/// The explanation under the referral link, one line each.
[[nodiscard]] QStringList melvoraInviteExplanation(const std::optional<MelvoraInviteData> &data,
    const std::optional<MelvoraCommConfig> &config, const AppLocalizations &texts);

/// Why a withdrawal cannot start, as the text to show; nothing when it can.
[[nodiscard]] std::optional<QString> melvoraWithdrawRefusal(
    const std::optional<MelvoraCommConfig> &config, qint64 availableCents, const AppLocalizations &texts);

/// A byte count of the data-usage page: B, KB and MB with one decimal, GB
/// with two.
[[nodiscard]] QString melvoraStatSize(qint64 bytes);

/// The sums and the busiest day of a traffic log.
struct MelvoraStatSummary
{
    qint64 upload = 0;
    qint64 download = 0;
    qint64 peak = 0;

    [[nodiscard]] static MelvoraStatSummary of(const QList<MelvoraTrafficLog> &logs);
    [[nodiscard]] qint64 total() const { return upload + download; }
    /// How full the record's bar is, 0 … 1.
    [[nodiscard]] double fraction(const MelvoraTrafficLog &log) const;
};

/// "MM-dd" of the record's local day; empty for 0.
[[nodiscard]] QString melvoraStatDay(qint64 recordAt);

/// A notice's HTML as plain text: line breaks for breaks and block ends,
/// bullets for list items, every other tag dropped, the common entities
/// decoded.
[[nodiscard]] QString melvoraNoticePlainText(const QString &html);
/// "yyyy-MM-dd" of the local day; empty without a time.
[[nodiscard]] QString melvoraNoticeDate(const std::optional<qint64> &createdAt);
/// Bodies longer than this offer "Read more".
inline constexpr qsizetype melvoraNoticeFoldLength = 120;

/// The invitation base of the update manifest: a usable https address on the
/// service's hosts replaces the built-in one for the rest of the process.
class MelvoraRemoteInviteBase final : public IRemoteInviteBase
{
public:
    void applyRemote(const Json &value) override;
};
