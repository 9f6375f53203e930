/*
 * Turns profiles, modes and locales into the texts and choices the tools page shows. The functions
 * work from their arguments and the current language and change no state, so a caller has to ask
 * again when either changes.
 */
#include "views/tools/ToolsLogic.h"

#include "common/Utils.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"

using namespace Qt::StringLiterals;

std::optional<Profile> ToolsLogic::serviceProfile(
    const QList<Profile> &profiles, const std::function<bool(const Profile &)> &isServiceProfile)
{
    // Without a predicate no profile can qualify.
    if (!isServiceProfile)
        return std::nullopt;
    for (const Profile &profile : profiles) {
        if (isServiceProfile(profile))
            return profile;
    }
    return std::nullopt;
}

QString ToolsLogic::subscriptionSubtitle(const std::optional<Profile> &profile, const QDateTime &now)
{
    const AppLocalizations texts = AppLocalizations::current();
    if (!profile)
        return texts.mvNoSubscriptionImported();
    if (!profile->lastUpdateDate)
        return texts.mvTapBelowToFetchNodes();
    const QDateTime updated = profile->lastUpdateDate->toLocalTime();
    const QString time = updated.toString(u"HH:mm"_s);
    // Both dates are compared in local time. An update at 23:50 seen at 00:10 counts as another
    // day and shows its date, though only 20 minutes have passed.
    if (updated.date() == now.toLocalTime().date())
        return texts.mvLastUpdatedTodayWith(time);
    return texts.mvLastUpdatedWith(updated.toString(u"MM-dd"_s), time);
}

QString ToolsLogic::routingSummary(Mode mode)
{
    const AppLocalizations texts = AppLocalizations::current();
    switch (mode) {
    case Mode::global:
        return texts.mvGlobalModeSummary();
    case Mode::direct:
        return texts.mvDirectModeSummary();
    // Rule mode and anything not listed above share the rule summary.
    default:
        break;
    }
    return texts.mvRuleModeSummary();
}

QStringList ToolsLogic::languageOptions()
{
    return { QString(), u"en"_s, u"ja"_s, u"ru"_s, u"zh_CN"_s, u"zh_Hant"_s };
}

QString ToolsLogic::languageName(const std::optional<QString> &locale)
{
    // A missing, empty or unparsable locale is shown as the default.
    if (!locale || locale->isEmpty() || !Utils::getLocaleForString(locale))
        return AppLocalizations::current().defaultText();
    // Each language is named in itself, so these names are not translated.
    static const QList<std::pair<QString, QString>> names {
        { u"en"_s, u"English"_s },
        { u"ja"_s, u"日本語"_s },
        { u"ru"_s, u"Русский"_s },
        { u"zh_CN"_s, u"简体中文"_s },
        { u"zh_Hant"_s, u"繁體中文"_s },
    };
    for (const auto &[text, name] : names) {
        if (text == *locale)
            return name;
    }
    return Messages::lookupComputed(*locale);
}
