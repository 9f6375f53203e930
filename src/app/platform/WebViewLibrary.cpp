#include "platform/WebViewLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

using namespace Qt::StringLiterals;

tl::expected<QFunctionPointer, QString> resolveWebViewEntry(const QString &libraryPath, const char *entryPoint)
{
    // Kept loaded for the life of the process: the web engine cannot be unloaded.
    static QLibrary library;
    if (!library.isLoaded()) {
        const QDir executableDir(QCoreApplication::applicationDirPath());
        const QString baseName = u"melvora-webview"_s;
        const QStringList candidates = libraryPath.isEmpty() ? QStringList { executableDir.filePath(baseName),
            QDir::cleanPath(executableDir.filePath(u"../lib/"_s + baseName)) }
                                                             : QStringList { libraryPath };
        QStringList failures;
        for (const QString &candidate : candidates) {
            library.setFileName(candidate);
            if (library.load())
                break;
            failures.append(library.errorString());
        }
        if (!library.isLoaded())
            return tl::unexpected(u"cannot open the web view library: "_s + failures.join(u"; "_s));
    }
    const QFunctionPointer entry = library.resolve(entryPoint);
    if (!entry)
        return tl::unexpected(u"the web view library has no entry point: "_s + library.errorString());
    return entry;
}

QString webViewNotMade(const QString &error)
{
    return error.isEmpty() ? u"the web view could not be created"_s : error;
}
