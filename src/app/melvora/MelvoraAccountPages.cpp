/*
 * Works out the texts and figures of the account pages: referral links, commission lines, amounts
 * of money and data, traffic bars and notice text. Money is counted in whole cents, and
 * accountMoney() formats the minimum withdrawal for both the explanation and the refusal, so it
 * reads the same in each. A traffic summary comes from MelvoraStatSummary::of() first and then
 * scales single records against its peak. applyRemote() hands an accepted remote address on as the
 * new invitation base.
 */
#include "melvora/MelvoraAccountPages.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

#include "common/Constant.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraPanelHosts.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // The sign is split off first because / and % would each carry it: -1205 becomes 1205, then 12
    // and 05, shown as ¥-12.05. The padding keeps 5 cents from reading as ".5".
    QString accountMoney(qint64 cents)
    {
        const QString sign = cents < 0 ? u"-"_s : QString();
        const qint64 magnitude = cents < 0 ? -cents : cents;
        return u"¥"_s + sign + QString::number(magnitude / 100) + u"."_s
            + QString::number(magnitude % 100).rightJustified(2, u'0');
    }
}

QString melvoraReferralLink(const QString &base, const std::optional<QString> &code)
{
    if (!code || code->isEmpty())
        return {};
    QUrl url(base);
    QUrlQuery query(url);
    // addQueryItem() appends and does not replace, so without this a base that already has a code
    // would end up with two.
    query.removeAllQueryItems(u"code"_s);
    query.addQueryItem(u"code"_s, *code);
    url.setQuery(query);
    return url.toString();
}

qint64 melvoraTransferCents(const QString &text)
{
    // Decimal digits only: a binary floating-point product would turn
    // 0.29 into 28 cents.
    static const QRegularExpression decimal(u"^([+-]?)(\\d*)(?:\\.(\\d*))?$"_s);
    const QRegularExpressionMatch match = decimal.match(text.trimmed());
    if (!match.hasMatch())
        return 0;
    const QString whole = match.captured(2);
    const QString fraction = match.captured(3);
    // Each part of the pattern may be empty, so "", "-" and "." match it and are turned away here,
    // while ".5" and "5." go on as 50 and 500 cents.
    if (whole.isEmpty() && fraction.isEmpty())
        return 0;
    // Beyond this the amount is no commission anyone holds.
    if (whole.size() > 12)
        return 0;
    // At most twelve digits get this far, so the product stays below 10^14 and fits a qint64.
    qint64 cents = whole.isEmpty() ? 0 : whole.toLongLong() * 100;
    // Brings the fraction to exactly two digits: the "5" of 12.5 becomes "500", cut to "50", and
    // an empty fraction adds 0.
    const QString padded = QString(fraction + u"00"_s).left(2);
    cents += padded.toLongLong();
    // The third digit alone decides the rounding: 0.295 goes from 29 to 30, 0.294 stays at 29, and
    // 1.999 carries over to 200.
    if (fraction.size() > 2 && fraction.at(2) >= u'5')
        cents += 1;
    // Negating after the rounding is what rounds away from zero on both sides: -0.005 becomes -1.
    return match.captured(1) == u"-"_s ? -cents : cents;
}

std::optional<QString> melvoraSettlementText(
    const std::optional<MelvoraCommConfig> &config, qint64 rate, const AppLocalizations &texts)
{
    if (!config)
        return std::nullopt;
    const std::optional<qint64> percent = config->settlePercent(rate);
    if (!percent)
        return std::nullopt;
    return texts.mvWithdrawSettleWith(*percent);
}

QStringList melvoraInviteExplanation(const std::optional<MelvoraInviteData> &data,
    const std::optional<MelvoraCommConfig> &config, const AppLocalizations &texts)
{
    // Without invite data the rate is 0, which picks the general explanation and is also what the
    // settlement line is asked for.
    const qint64 rate = data ? data->commissionRatePercent : 0;
    QStringList lines;
    lines.append(rate > 0 ? texts.mvCommissionRateWith(rate) : texts.mvReferralExplain());
    if (const std::optional<QString> settlement = melvoraSettlementText(config, rate, texts))
        lines.append(*settlement);
    if (config && config->minWithdrawCents)
        lines.append(texts.mvMinWithdrawWith(accountMoney(*config->minWithdrawCents)));
    if (config && config->withdrawClosed)
        lines.append(texts.mvWithdrawClosed());
    return lines;
}

std::optional<QString> melvoraWithdrawRefusal(
    const std::optional<MelvoraCommConfig> &config, qint64 availableCents, const AppLocalizations &texts)
{
    // An unknown configuration refuses nothing here.
    if (!config)
        return std::nullopt;
    // Checked before the minimum, as a larger balance would not help while withdrawals are closed.
    if (config->withdrawClosed)
        return texts.mvWithdrawClosed();
    // A balance equal to the minimum passes.
    if (config->minWithdrawCents && availableCents < *config->minWithdrawCents)
        return texts.mvBelowMinWithdrawWith(accountMoney(*config->minWithdrawCents));
    return std::nullopt;
}

QString melvoraStatSize(qint64 bytes)
{
    // The units step by 1024 despite their KB, MB and GB labels: 1536 bytes read "1.5 KB".
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * 1024;
    constexpr qint64 gib = mib * 1024;
    if (bytes < kib)
        return QString::number(bytes) + u" B"_s;
    if (bytes < mib)
        return QString::number(static_cast<double>(bytes) / kib, 'f', 1) + u" KB"_s;
    if (bytes < gib)
        return QString::number(static_cast<double>(bytes) / mib, 'f', 1) + u" MB"_s;
    return QString::number(static_cast<double>(bytes) / gib, 'f', 2) + u" GB"_s;
}

MelvoraStatSummary MelvoraStatSummary::of(const QList<MelvoraTrafficLog> &logs)
{
    MelvoraStatSummary summary;
    for (const MelvoraTrafficLog &log : logs) {
        summary.upload += log.upload;
        summary.download += log.download;
        // The peak is the largest upload and download of one record taken together; an empty log
        // leaves it at 0.
        summary.peak = std::max(summary.peak, log.upload + log.download);
    }
    return summary;
}

double MelvoraStatSummary::fraction(const MelvoraTrafficLog &log) const
{
    // Covers an empty log and one without traffic, and keeps the division below from dividing by
    // zero.
    if (peak <= 0)
        return 0.0;
    return std::clamp(static_cast<double>(log.upload + log.download) / static_cast<double>(peak), 0.0, 1.0);
}

QString melvoraStatDay(qint64 recordAt)
{
    if (recordAt == 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(recordAt).toString(u"MM-dd"_s);
}

QString melvoraNoticePlainText(const QString &html)
{
    static const QRegularExpression lineBreak(u"<\\s*br\\s*/?\\s*>"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blockEnd(
        u"</\\s*(p|div|li|h[1-6]|tr)\\s*>"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression listItem(u"<\\s*li[^>]*>"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anyTag(u"<[^>]+>"_s);
    static const QRegularExpression manyBreaks(u"\\n{3,}"_s);
    // The order matters: breaks, block ends and list items become text before anyTag drops the
    // remaining tags. Entities are decoded after that, so an escaped "&lt;b&gt;" stays visible as
    // "<b>" and is not removed as a tag.
    QString text = html;
    text.replace(lineBreak, u"\n"_s);
    text.replace(blockEnd, u"\n"_s);
    text.replace(listItem, u"• "_s);
    text.replace(anyTag, QString());
    text.replace(u"&nbsp;"_s, u" "_s);
    text.replace(u"&amp;"_s, u"&"_s);
    text.replace(u"&lt;"_s, u"<"_s);
    text.replace(u"&gt;"_s, u">"_s);
    text.replace(u"&quot;"_s, u"\""_s);
    text.replace(u"&#39;"_s, u"'"_s);
    // Runs after the tags are gone, since a tag between two breaks would hide a longer run; three
    // or more breaks shrink to one blank line.
    text.replace(manyBreaks, u"\n\n"_s);
    return text.trimmed();
}

QString melvoraNoticeDate(const std::optional<qint64> &createdAt)
{
    if (!createdAt || *createdAt == 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(*createdAt).toString(u"yyyy-MM-dd"_s);
}

// An address that sanitizeRemoteBaseUrl() turns down leaves the current base in place.
void MelvoraRemoteInviteBase::applyRemote(const Json &value)
{
    if (const std::optional<QString> base = sanitizeRemoteBaseUrl(value))
        setMelvoraInviteBase(*base);
}
