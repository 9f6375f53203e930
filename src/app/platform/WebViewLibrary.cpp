#include "platform/WebViewLibrary.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFuture>
#include <QLibrary>
#include <QStringList>
#include <QtConcurrent>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{
    /// The plugin and what the engine starts with: one of each per process.
    struct WebEngineProcess
    {
        QLibrary library;
        WebEngineNetwork network;
        bool environmentPrepared = false;
    };

    WebEngineProcess &webEngineProcess()
    {
        static WebEngineProcess process;
        return process;
    }

    /// Read by the engine when it starts, that is when the first view is
    /// made; set once.
    void prepareWebEngineEnvironment(WebEngineProcess &process)
    {
        if (process.environmentPrepared)
            return;
        process.environmentPrepared = true;
        const WebEngineNetwork &network = process.network;
        // As root the engine's sandbox refuses to start and takes the whole
        // client with it; the engine knows this switch only by name.
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        const QByteArray given = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        const QByteArray flags = webEngineFlags(given, network);
        if (flags != given)
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

void setWebEngineNetwork(WebEngineNetwork network)
{
    webEngineProcess().network = std::move(network);
}

QByteArray webEngineFlags(const QByteArray &given, const WebEngineNetwork &network)
{
    if (network.proxy.isEmpty())
        return given;
    QByteArray flags = given.trimmed();
    if (!flags.isEmpty())
        flags += ' ';
    // The engine takes no proxy from its switches: every name resolves to
    // the gateway instead, which takes the TLS of the name asked for. No name
    // is looked up outside the machine. The engine's switch parser keeps
    // quoted spaces.
    const QByteArray gateway = network.proxy.toUtf8();
    flags += "\"--host-resolver-rules=MAP * " + gateway + ", EXCLUDE " + gateway.left(gateway.lastIndexOf(':')) + "\"";
    return flags;
}

namespace
{
    /// Where the plugin may lie: `libraryPath`, or beside the executable and in ../lib.
    QStringList webViewCandidates(const QString &libraryPath)
    {
        if (!libraryPath.isEmpty())
            return { libraryPath };
        const QDir executableDir(QCoreApplication::applicationDirPath());
        const QString baseName = u"melvora-webview"_s;
        return { executableDir.filePath(baseName), QDir::cleanPath(executableDir.filePath(u"../lib/"_s + baseName)) };
    }

    /// Maps the first candidate that loads; its file name, or the failures.
    /// Plain values in and out: it may run on a worker thread. The library
    /// stays mapped after its handle goes.
    tl::expected<QString, QString> mapWebViewLibrary(const QStringList &candidates)
    {
        QStringList failures;
        for (const QString &candidate : candidates) {
            QLibrary library(candidate);
            if (library.load())
                return library.fileName();
            failures.append(library.errorString());
        }
        return tl::unexpected(u"cannot open the web view library: "_s + failures.join(u"; "_s));
    }

    /// Opens the process's plugin (mapped already, or mapped now) and hands
    /// it what it must trust; on the UI thread.
    tl::expected<void, QString> openOnUiThread(WebEngineProcess &process, const QStringList &candidates)
    {
        QLibrary &library = process.library;
        if (library.isLoaded())
            return {};
        prepareWebEngineEnvironment(process);
        const tl::expected<QString, QString> mapped = mapWebViewLibrary(candidates);
        if (!mapped)
            return tl::unexpected(mapped.error());
        library.setFileName(*mapped);
        if (!library.load())
            return tl::unexpected(u"cannot open the web view library: "_s + library.errorString());
        const auto trust = reinterpret_cast<WebViewTrustEntry>(library.resolve(webViewTrustEntryPoint));
        if (!trust)
            return tl::unexpected(u"the web view library has no entry point: "_s + library.errorString());
        trust(&process.network.extraCaPem);
        return {};
    }
}

tl::expected<QFunctionPointer, QString> resolveWebViewEntry(const QString &libraryPath, const char *entryPoint)
{
    // Kept loaded for the life of the process: the web engine cannot be unloaded.
    WebEngineProcess &process = webEngineProcess();
    if (const tl::expected<void, QString> opened = openOnUiThread(process, webViewCandidates(libraryPath)); !opened)
        return tl::unexpected(opened.error());
    const QFunctionPointer entry = process.library.resolve(entryPoint);
    if (!entry)
        return tl::unexpected(u"the web view library has no entry point: "_s + process.library.errorString());
    return entry;
}

QCoro::Task<tl::expected<void, QString>> openWebViewLibrary(QString libraryPath)
{
    WebEngineProcess &process = webEngineProcess();
    if (process.library.isLoaded())
        co_return tl::expected<void, QString>();
    const QStringList candidates = webViewCandidates(libraryPath);
    // The engine reads its switches when it starts; they are set here, on
    // the UI thread, before any of its code runs.
    prepareWebEngineEnvironment(process);
    QFuture<tl::expected<QString, QString>> mapping = QtConcurrent::run(mapWebViewLibrary, candidates);
    const tl::expected<QString, QString> mapped = co_await mapping;
    if (!mapped)
        co_return tl::unexpected(mapped.error());
    // Mapped now: opening it again here costs nothing.
    co_return openOnUiThread(process, { *mapped });
}

QString webViewNotMade(const QString &error)
{
    return error.isEmpty() ? u"the web view could not be created"_s : error;
}
