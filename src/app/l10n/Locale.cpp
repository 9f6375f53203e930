/*
 * Turns language names from the environment and from a stored setting into Locale values that can
 * be compared field by field. SystemLocales::preferred gathers the raw tags, fromSystemTag cuts
 * each into language, script and country and settles their case, and the constructor then replaces
 * retired codes. fromSetting reads back what toString writes and changes no case. The two-letter
 * code tables match exactly, so a code has to arrive as a lower-case language or an upper-case
 * country to be replaced.
 */
#include "l10n/Locale.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

#include <unicode/locid.h>

using namespace Qt::StringLiterals;

namespace
{
    QString currentLanguageCode(const QString &code)
    {
        static const QHash<QString, QString> replaced = {
            { u"iw"_s, u"he"_s },
            { u"in"_s, u"id"_s },
            { u"ji"_s, u"yi"_s },
            { u"jw"_s, u"jv"_s },
            { u"mo"_s, u"ro"_s },
        };
        if (const auto it = replaced.constFind(code); it != replaced.cend())
            return it.value();
        // The table above settles two-letter codes; only three-letter ones go to ICU, and a code
        // for which ICU gives no language is kept as it came.
        if (code.size() != 3)
            return code;
        // Retired three-letter codes: CLDR's aliases, as ICU applies them.
        const icu::Locale canonical = icu::Locale::createCanonical(code.toLatin1().constData());
        const QString language = QString::fromLatin1(canonical.getLanguage());
        return language.isEmpty() ? code : language;
    }

    QString currentCountryCode(const QString &code)
    {
        static const QHash<QString, QString> replaced = {
            { u"BU"_s, u"MM"_s },
            { u"DD"_s, u"DE"_s },
            { u"FX"_s, u"FR"_s },
            { u"TP"_s, u"TL"_s },
            { u"YD"_s, u"YE"_s },
            { u"ZR"_s, u"CD"_s },
        };
        // A code without a replacement, the empty one included, comes back unchanged, so an absent
        // country stays absent.
        return replaced.value(code, code);
    }

    bool isAsciiLetters(QStringView text)
    {
        return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        });
    }

    bool isAsciiDigits(QStringView text)
    {
        return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    }
}

Locale::Locale(const QString &language, const QString &script, const QString &country)
    : m_language(currentLanguageCode(language))
    , m_script(script)
    , m_country(currentCountryCode(country))
{
}

QString Locale::toString() const
{
    QString text = m_language;
    if (!m_script.isEmpty())
        text += u'_' + m_script;
    if (!m_country.isEmpty())
        text += u'_' + m_country;
    return text;
}

std::optional<Locale> Locale::fromSystemTag(QStringView tag)
{
    // POSIX form language[_territory][.codeset][@modifier], or a BCP 47 tag.
    const qsizetype end = std::min(
        tag.indexOf(u'.') < 0 ? tag.size() : tag.indexOf(u'.'), tag.indexOf(u'@') < 0 ? tag.size() : tag.indexOf(u'@'));
    // In "de_DE@euro" the "@" stands at index 5 and there is no ".", so the first five characters
    // stay: "de_DE". The cut comes before the test for "C", so "C.UTF-8" counts as no language
    // too.
    tag = tag.left(end).trimmed();
    if (tag.isEmpty() || tag == u"C" || tag == u"POSIX")
        return std::nullopt;

    QString language;
    QString script;
    QString country;
    const QStringList parts = tag.toString().replace(u'-', u'_').split(u'_');
    // Position decides as well as shape: a script counts only before a country, and the first
    // fitting part wins. "zh-hant-tw" gives zh, Hant and TW; in "ca_ES_VALENCIA" the last part
    // fits neither shape and is passed over.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = parts.at(i);
        if (i == 0) {
            if (!isAsciiLetters(part) || part.size() < 2 || part.size() > 8)
                return std::nullopt;
            language = part.toString().toLower();
        } else if (part.size() == 4 && isAsciiLetters(part) && script.isEmpty() && country.isEmpty()) {
            script = part.left(1).toString().toUpper() + part.mid(1).toString().toLower();
        } else if (((part.size() == 2 && isAsciiLetters(part)) || (part.size() == 3 && isAsciiDigits(part)))
            && country.isEmpty()) {
            country = part.toString().toUpper();
        }
        // Variants and extensions say nothing the language choice uses.
    }
    return Locale(language, script, country);
}

std::optional<Locale> Locale::fromSetting(QStringView setting)
{
    if (setting.isEmpty())
        return std::nullopt;
    const auto parts = setting.split(u'_');
    switch (parts.size()) {
    case 1:
        return Locale(parts.at(0).toString());
    case 2:
        if (parts.at(1).size() == 4)
            return Locale(parts.at(0).toString(), parts.at(1).toString());
        return Locale(parts.at(0).toString(), {}, parts.at(1).toString());
    case 3:
        return Locale(parts.at(0).toString(), parts.at(1).toString(), parts.at(2).toString());
    default:
        return std::nullopt;
    }
}

QList<Locale> SystemLocales::preferred()
{
    QList<QString> tags;
    const QString languages = qEnvironmentVariable("LANGUAGE");
    tags += languages.split(u':', Qt::SkipEmptyParts);
    for (const char *variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const QString value = qEnvironmentVariable(variable);
        // Only the first variable with a value counts, even if it names no language: LC_ALL=C
        // hides LANG=de_DE.
        if (!value.isEmpty()) {
            tags += value;
            break;
        }
    }

    QList<Locale> locales;
    for (const QString &tag : tags) {
        // With Hant added, "zh_TW" matches the supported zh_Hant by language and script; without
        // it resolveLocale would fall back to the first Chinese entry, zh_CN.
        std::optional<Locale> locale = Locale::fromSystemTag(tag);
        // A POSIX tag names Traditional Chinese by its region alone; the
        // system's language list elsewhere carries the script, so add it.
        if (locale && locale->languageCode() == u"zh" && locale->scriptCode().isEmpty()
            && (locale->countryCode() == u"TW" || locale->countryCode() == u"HK" || locale->countryCode() == u"MO"))
            locale = Locale(locale->languageCode(), u"Hant"_s, locale->countryCode());
        // Compared after Hant is added, so "zh_TW" and "zh_Hant_TW" end up as one entry; the first
        // occurrence keeps its place.
        if (locale && !locales.contains(*locale))
            locales += *locale;
    }
    return locales;
}
