#include "gallery/WidgetsGallery.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QCommandLineParser>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"widgets-gallery"_s);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Shows the app's widget families."_s);
    parser.addHelpOption();
    const QCommandLineOption dark(u"dark"_s, u"Start in the dark theme."_s);
    const QCommandLineOption page(u"page"_s, u"Page to show first."_s, u"name"_s);
    parser.addOptions({ dark, page });
    parser.process(app);

    material::ThemeSettings settings;
    settings.brightness = parser.isSet(dark) ? material::Brightness::dark : material::Brightness::light;
    material::Theme::instance().setSettings(settings);
    material::Theme::instance().applyToApplication();

    WidgetsGallery window;
    if (parser.isSet(page))
        window.showPage(parser.value(page));
    window.show();
    return QApplication::exec();
}
