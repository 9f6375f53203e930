#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "l10n/Locale.h"

class QEvent;
class QTranslator;

/// Keeps the application's language in step with the language setting and
/// the system's preferred languages: resolves them against the supported
/// locales, loads the result when it changes, installs Qt's own translations
/// for the standard dialogs and lets every widget retranslate through a
/// QEvent::LanguageChange.
class LocalizationScope final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalizationScope)

public:
    /// Reads the system's preferred languages and loads the resolved locale.
    explicit LocalizationScope(QObject *parent = nullptr);
    ~LocalizationScope() override;

    /// The text form of a supported locale ("zh_Hant"), or empty to follow the system.
    void setLanguageSetting(const QString &setting);
    const QString &languageSetting() const { return m_languageSetting; }

    /// Replaces the system's preferred languages (read at construction and
    /// again when the system reports a locale change).
    void setSystemPreferredLocales(const QList<Locale> &locales);
    const QList<Locale> &systemPreferredLocales() const { return m_systemLocales; }

    /// The supported locale in use.
    Locale resolvedLocale() const;

signals:
    /// A new language was loaded; `localeName` is its text form ("zh_Hant").
    void languageLoaded(const QString &localeName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void resolveAndLoad();
    bool installQtTranslations(const Locale &locale);

    QString m_languageSetting;
    QList<Locale> m_systemLocales;
    std::optional<Locale> m_resolved;
    std::unique_ptr<QTranslator> m_qtTranslator;
};
