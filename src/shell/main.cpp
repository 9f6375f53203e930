#include <QApplication>
#include <QWidget>

#include "AppEntry.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Melvora"_s);
    QApplication::setOrganizationDomain(u"melvora.app"_s);

    const std::unique_ptr<QWidget> window = AppEntry::createMainWindow();
    window->show();
    return QApplication::exec();
}
