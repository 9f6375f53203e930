#include <QApplication>
#include <QWidget>

#include "AppEntry.h"
#include "AppRoot.h"
#include "LinuxShellChannels.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // Large core replies are decoded on pool threads and freed on the UI
    // thread; with an allocator arena per thread the freed memory stayed
    // behind in each (about 7 MB per worker with 2,000 open connections).
    mallopt(M_ARENA_MAX, 2);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Melvora"_s);
    QApplication::setOrganizationDomain(u"melvora.app"_s);
    QApplication::setApplicationVersion(QStringLiteral(MELVORA_VERSION));

    // The process's single instances; they go before the application object.
    AppRoot root;
    LinuxShellChannels shell(root.print());
    const std::unique_ptr<QObject> client = AppEntry::start(root, &shell.channels());
    if (!client)
        return 0;
    return QApplication::exec();
}
