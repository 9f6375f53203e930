/*
 * Builds the parser of a gallery program and turns its result into theme settings for the shared
 * theme. process() has to run before themeSettings(), which reads what was parsed.
 */
#include "gallery/GalleryCommandLine.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace material
{
    GalleryCommandLine::GalleryCommandLine(const QString &description, const QList<QCommandLineOption> &options)
        : m_dark(u"dark"_s, u"Start in the dark theme."_s)
    {
        m_parser.setApplicationDescription(description);
        m_parser.addHelpOption();
        m_parser.addOption(m_dark);
        // An option in this list that reuses a name taken above, such as "dark", is not added.
        m_parser.addOptions(options);
    }

    void GalleryCommandLine::process(const QCoreApplication &app)
    {
        m_parser.process(app);
    }

    ThemeSettings GalleryCommandLine::themeSettings() const
    {
        ThemeSettings settings;
        settings.brightness = m_parser.isSet(m_dark) ? Brightness::dark : Brightness::light;
        return settings;
    }

    void GalleryCommandLine::startTheme(const ThemeSettings &settings)
    {
        Theme::instance().setSettings(settings);
        Theme::instance().applyToApplication();
    }
}
