/*
 * Reads the command line into theme settings, starts the theme, then shows the gallery window or
 * saves one picture of it and quits. The exit code is 2 for a seed that is no colour, 1 when the
 * picture could not be saved and 0 when it was.
 */
#include "gallery/GalleryCommandLine.h"
#include "gallery/GalleryWindow.h"
#include "theme/Theme.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"material-gallery"_s);

    const QCommandLineOption seed(u"seed"_s, u"Seed colour, e.g. #7C5CF6."_s, u"colour"_s);
    const QCommandLineOption screenshot(u"screenshot"_s, u"Save a screenshot to the file and quit."_s, u"file"_s);
    material::GalleryCommandLine commandLine(u"Shows every control of the material toolkit."_s, { seed, screenshot });
    commandLine.process(app);

    material::ThemeSettings settings = commandLine.themeSettings();
    if (commandLine.isSet(seed)) {
        const QColor color = QColor::fromString(commandLine.value(seed));
        if (!color.isValid()) {
            qCritical("Not a colour: %s", qPrintable(commandLine.value(seed)));
            return 2;
        }
        settings.seed = color.rgb();
    }
    material::GalleryCommandLine::startTheme(settings);

    material::GalleryWindow window;
    window.show();
    if (commandLine.isSet(screenshot)) {
        // grab() renders the widget into a pixmap itself, so no event loop has to run first.
        const bool saved = window.grab().save(commandLine.value(screenshot));
        return saved ? 0 : 1;
    }
    return QApplication::exec();
}
