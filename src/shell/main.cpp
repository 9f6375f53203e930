/*
 * Starts the shell process: it names the application, builds the root and the Linux channels,
 * hands both to AppEntry::start and runs the event loop. When no client comes back the process
 * ends at once with status 0.
 */
#include <QApplication>
#include <QWidget>

#include "AppEntry.h"
#include "AppRoot.h"
#include "LinuxShellChannels.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    AppEntry::prepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Melvora"_s);
    QApplication::setOrganizationDomain(u"melvora.app"_s);
    QApplication::setApplicationVersion(QStringLiteral(MELVORA_VERSION));

    // The process's single instances; they go before the application object.
    AppRoot root;
    LinuxShellChannels shell(root.print());
    // Declared last, so it is destroyed before the shell and root it was started with.
    const std::unique_ptr<QObject> client = AppEntry::start(root, &shell.channels());
    if (!client)
        return 0;
    return QApplication::exec();
}
