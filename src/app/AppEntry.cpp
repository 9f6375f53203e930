#include "AppEntry.h"

#include <QCoreApplication>

#include "AppRoot.h"
#include "AppServices.h"
#include "ClientRuntime.h"
#include "MainWindow.h"
#include "common/CommonPrint.h"
#include "core/CoreController.h"
#include "core/NativeIpcLib.h"
#include "l10n/AppLocalizations.h"
#include "l10n/ui/LocalizationScope.h"
#include "platform/ProcessAllocator.h"
#include "profile/ProfileFiles.h"
#include "theme/Theme.h"

using namespace Qt::StringLiterals;

void AppEntry::prepareApplication()
{
    ProcessAllocator::tune();
    // Read when the application object starts; the web engine the captcha
    // page loads on first use cannot work without it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void AppEntry::prepareProcess(AppRoot &root)
{
    // Texts built before the window exists use the system's first language as
    // given; the scope then loads the supported language it resolves to.
    const QList<Locale> systemLocales = SystemLocales::preferred();
    AppLocalizations::load(systemLocales.isEmpty() ? Locale(u"und"_s) : systemLocales.first());

    material::Theme::instance().applyToApplication();

    // The root has readied the IPC library before the core service. Without
    // it profile saves fall back to the local check.
    if (root.isStarted() && root.ipcLib().isInitialized())
        ProfileExtension::setValidator(&root.coreController());
}

std::unique_ptr<QObject> AppEntry::start(AppRoot &root, ShellChannels *channels)
{
    std::unique_ptr<ClientRuntime> runtime = ClientRuntime::create(root, channels, [&root] { prepareProcess(root); });
    if (!runtime)
        return nullptr;
    return runtime;
}

std::unique_ptr<QWidget> AppEntry::createMainWindow(AppRoot &root, ShellChannels *channels)
{
    prepareProcess(root);
    auto window = std::make_unique<MainWindow>(root.throttler());
    auto *services = new AppServices(channels, root.paths(), root.print(), nullptr, window.get());
    services->setObjectName(u"appServices"_s);
    auto *localizationScope = new LocalizationScope(window.get());
    localizationScope->setObjectName(u"localizationScope"_s);
    return window;
}
