/*
 * Runs the widget gallery as a program of its own: it reads the command line, starts the theme
 * from it, then shows one window, opened at the page named by --page when given.
 */
#include "gallery/GalleryCommandLine.h"
#include "gallery/WidgetsGallery.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"widgets-gallery"_s);
    const QCommandLineOption page(u"page"_s, u"Page to show first."_s, u"name"_s);
    material::GalleryCommandLine commandLine(u"Shows the app's widget families."_s, { page });
    commandLine.process(app);
    material::GalleryCommandLine::startTheme(commandLine.themeSettings());

    WidgetsGallery window;
    if (commandLine.isSet(page))
        window.showPage(commandLine.value(page));
    window.show();
    return QApplication::exec();
}
