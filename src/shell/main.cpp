#include <QApplication>
#include <QWidget>

#include "AppEntry.h"
#include "LinuxShellChannels.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Melvora"_s);
    QApplication::setOrganizationDomain(u"melvora.app"_s);

    LinuxShellChannels shell;
    const std::unique_ptr<QWidget> window = AppEntry::createMainWindow(&shell.channels());
    window->show();
    return QApplication::exec();
}
