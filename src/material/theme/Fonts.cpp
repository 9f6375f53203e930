/*
 * Registers the icon font and checks the text family, keeping the outcome in one process-wide
 * FontState. ensureLoaded() goes through the whole sequence once: it checks the text weights,
 * tries the given file, then asks the font database for the family. loadIconFont() can also be
 * called alone and updates the same state.
 */
#include "theme/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSet>

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        Q_LOGGING_CATEGORY(lcFonts, "melvora.material.fonts")

        struct FontState
        {
            // Once this is set, ensureLoaded() returns the stored result and ignores the path it
            // is given.
            bool attempted = false;
            bool iconLoaded = false;
            // The name looked up among the system's fonts if no file loads; a file that loads
            // replaces it with the family it reports.
            QString iconFamily = u"Material Icons"_s;
        };

        FontState &state()
        {
            static FontState s;
            return s;
        }
    }

    bool Fonts::ensureLoaded(const QString &iconFontPath)
    {
        auto &s = state();
        if (s.attempted)
            return s.iconLoaded;
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            qCWarning(lcFonts) << "fonts need a QGuiApplication; not loaded";
            return false;
        }
        // Set after the application check, so a call made too early does not use up the one
        // attempt.
        s.attempted = true;
        if (!textWeightsAvailable())
            qCWarning(lcFonts) << "text family" << textFamilies().constFirst()
                               << "is missing or lacks its medium or bold face; install fonts-roboto";
        if (loadIconFont(iconFontPath))
            return true;
        // The system's font configuration may still know the family.
        s.iconLoaded = QFontDatabase::families().contains(s.iconFamily);
        return s.iconLoaded;
    }

    bool Fonts::loadIconFont(const QString &path)
    {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return false;
        if (!QFile::exists(path)) {
            qCWarning(lcFonts) << "icon font not found at" << path;
            return false;
        }
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // Qt returns -1 as the id of a font it cannot load. State is written only past this check,
        // so a failed load keeps the earlier family.
        if (id < 0 || families.isEmpty()) {
            qCWarning(lcFonts) << "icon font could not be loaded from" << path;
            return false;
        }
        auto &s = state();
        s.iconFamily = families.first();
        s.iconLoaded = true;
        return true;
    }

    bool Fonts::textWeightsAvailable()
    {
        const QString family = textFamilies().constFirst();
        if (!QFontDatabase::hasFamily(family))
            return false;
        QSet<int> weights;
        for (const QString &style : QFontDatabase::styles(family)) {
            // Italic faces are skipped, so a family whose only medium face is italic does not
            // pass.
            if (!QFontDatabase::italic(family, style))
                weights.insert(QFontDatabase::weight(family, style));
        }
        return weights.contains(QFont::Normal) && weights.contains(QFont::Medium) && weights.contains(QFont::Bold);
    }

    bool Fonts::iconFontLoaded()
    {
        return state().iconLoaded;
    }

    QString Fonts::iconFamily()
    {
        return state().iconFamily;
    }

    QStringList Fonts::textFamilies()
    {
        // Noto Sans stands in for Latin, Greek and Cyrillic when Roboto is missing.
        return { u"Roboto"_s, u"Noto Sans"_s, u"Noto Sans CJK SC"_s, u"Noto Color Emoji"_s };
    }

    QStringList Fonts::monoFamilies()
    {
        return { u"JetBrains Mono"_s, u"Noto Sans Mono CJK SC"_s, u"Noto Color Emoji"_s };
    }

    QString Fonts::emojiFamily()
    {
        return u"Noto Color Emoji"_s;
    }
}
