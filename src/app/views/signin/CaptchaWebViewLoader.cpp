#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

#include "views/signin/CaptchaWebView.h"

using namespace Qt::StringLiterals;

tl::expected<std::unique_ptr<CaptchaWebView>, QString> loadCaptchaWebView(QWidget *parent, const QString &libraryPath)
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
    const auto entry = reinterpret_cast<CaptchaWebViewEntry>(library.resolve(captchaWebViewEntryPoint));
    if (!entry)
        return tl::unexpected(u"the web view library has no entry point: "_s + library.errorString());
    QString error;
    std::unique_ptr<CaptchaWebView> view(entry(parent, &error));
    if (!view)
        return tl::unexpected(error.isEmpty() ? u"the web view could not be created"_s : error);
    return view;
}
