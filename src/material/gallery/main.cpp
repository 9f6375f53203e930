#include "gallery/GalleryWindow.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QCommandLineParser>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"material-gallery"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Shows every control of the material toolkit."_s);
    parser.addHelpOption();
    const QCommandLineOption dark(u"dark"_s, u"Start in the dark theme."_s);
    const QCommandLineOption seed(u"seed"_s, u"Seed colour, e.g. #7C5CF6."_s, u"colour"_s);
    const QCommandLineOption screenshot(u"screenshot"_s, u"Save a screenshot to the file and quit."_s, u"file"_s);
    parser.addOptions({ dark, seed, screenshot });
    parser.process(app);

    material::ThemeSettings settings;
    settings.brightness = parser.isSet(dark) ? material::Brightness::dark : material::Brightness::light;
    if (parser.isSet(seed)) {
        const QColor color = QColor::fromString(parser.value(seed));
        if (!color.isValid()) {
            qCritical("Not a colour: %s", qPrintable(parser.value(seed)));
            return 2;
        }
        settings.seed = color.rgb();
    }
    material::Theme::instance().setSettings(settings);
    material::Theme::instance().applyToApplication();

    material::GalleryWindow window;
    window.show();
    if (parser.isSet(screenshot)) {
        const bool saved = window.grab().save(parser.value(screenshot));
        return saved ? 0 : 1;
    }
    return QApplication::exec();
}
