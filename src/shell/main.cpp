#include <QApplication>
#include <QWidget>

#include "AppEntry.h"
#include "LinuxShellChannels.h"
#include "common/CommonPrint.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Melvora"_s);
    QApplication::setOrganizationDomain(u"melvora.app"_s);
    QApplication::setApplicationVersion(QStringLiteral(MELVORA_VERSION));

    LinuxShellChannels shell(CommonPrint::instance());
    const std::unique_ptr<QObject> client = AppEntry::start(&shell.channels());
    if (!client)
        return 0;
    return QApplication::exec();
}
