#include "l10n/ui/LocalizationScope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QTranslator>

#include "l10n/AppLocalizationDelegate.h"
#include "l10n/LocaleNames.h"
#include "l10n/LocaleResolution.h"
#include "l10n/Messages.h"

using namespace Qt::StringLiterals;

namespace
{
    // Qt ships traditional Chinese as zh_TW.
    QString qtTranslationName(const Locale &locale)
    {
        if (locale.languageCode() == u"zh")
            return locale.scriptCode() == u"Hant" ? u"qtbase_zh_TW"_s : u"qtbase_zh_CN"_s;
        return u"qtbase_"_s + locale.languageCode();
    }
}

LocalizationScope::LocalizationScope(QObject *parent)
    : QObject(parent)
    , m_systemLocales(SystemLocales::preferred())
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    resolveAndLoad();
}

LocalizationScope::~LocalizationScope()
{
    if (m_qtTranslator)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
}

void LocalizationScope::setLanguageSetting(const QString &setting)
{
    // Resolved even when the setting is the same: the start-up may have
    // loaded the system's unresolved language since.
    m_languageSetting = setting;
    resolveAndLoad();
}

void LocalizationScope::setSystemPreferredLocales(const QList<Locale> &locales)
{
    if (locales == m_systemLocales)
        return;
    m_systemLocales = locales;
    resolveAndLoad();
}

Locale LocalizationScope::resolvedLocale() const
{
    return m_resolved.value_or(AppLocalizationDelegate::supportedLocales().first());
}

bool LocalizationScope::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance())
        setSystemPreferredLocales(SystemLocales::preferred());
    return QObject::eventFilter(watched, event);
}

void LocalizationScope::resolveAndLoad()
{
    // A set language is the only preferred one; otherwise the system's list.
    const std::optional<Locale> setting = Locale::fromSetting(m_languageSetting);
    const QList<Locale> preferred = setting ? QList<Locale> { *setting } : m_systemLocales;
    const Locale resolved = resolveLocale(preferred, AppLocalizationDelegate::supportedLocales());
    // What counts is the language loaded now, not the one this scope loaded
    // last: another load (the start-up's) may have come in between.
    const bool loaded = Messages::currentLocaleName() == LocaleNames::canonicalized(resolved.toString());
    if (m_resolved == resolved && loaded)
        return;
    m_resolved = resolved;

    const AppLocalizationDelegate delegate;
    if (delegate.isSupported(resolved))
        delegate.load(resolved);

    // Swapping Qt's translator already tells the application; otherwise say it here.
    if (!installQtTranslations(resolved)) {
        if (QCoreApplication *app = QCoreApplication::instance())
            QCoreApplication::postEvent(app, new QEvent(QEvent::LanguageChange));
    }
    emit languageLoaded(resolved.toString());
}

bool LocalizationScope::installQtTranslations(const Locale &locale)
{
    bool changed = false;
    if (m_qtTranslator) {
        changed = QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    if (locale.languageCode() == u"en")
        return changed;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(qtTranslationName(locale), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator.get())) {
        m_qtTranslator = std::move(translator);
        changed = true;
    }
    return changed;
}
