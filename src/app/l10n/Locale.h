#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

/// A language, an optional script and an optional country (region), as the
/// language choice compares them. Empty means absent. Deprecated language and
/// country codes are replaced by their current ones on construction.
class Locale final
{
public:
    Locale() = default;
    explicit Locale(const QString &language, const QString &script = {}, const QString &country = {});

    const QString &languageCode() const { return m_language; }
    const QString &scriptCode() const { return m_script; }
    const QString &countryCode() const { return m_country; }

    /// The present parts joined with "_": "zh_Hant", "zh_CN", "en".
    QString toString() const;

    /// Parses a raw system language tag as the environment gives it
    /// ("zh_TW.UTF-8", "zh-Hant-TW", "de_DE@euro"); nothing for an empty tag
    /// and for the "C" and "POSIX" locales, which name no language.
    static std::optional<Locale> fromSystemTag(QStringView tag);

    /// The locale of a language setting, which holds a locale's text form:
    /// split at "_", one part is the language; two parts are language and
    /// script when the second has four characters, else language and country;
    /// three parts are language, script and country; anything else is none.
    static std::optional<Locale> fromSetting(QStringView setting);

    bool operator==(const Locale &) const = default;

private:
    QString m_language;
    QString m_script;
    QString m_country;
};

namespace SystemLocales
{
    /// The user's preferred languages in order: the entries of LANGUAGE, then
    /// the first set of LC_ALL, LC_MESSAGES and LANG. Read as given, except
    /// that Chinese for Taiwan, Hong Kong or Macao without a script gets the
    /// script Hant, as the language lists that carry scripts report it.
    QList<Locale> preferred();
}
