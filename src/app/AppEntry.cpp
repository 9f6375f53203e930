#include "AppEntry.h"

#include "AppServices.h"
#include "ClientRuntime.h"
#include "MainWindow.h"
#include "common/CommonPrint.h"
#include "common/ProfileFiles.h"
#include "core/CoreController.h"
#include "core/NativeIpcLib.h"
#include "l10n/AppLocalizations.h"
#include "l10n/ui/LocalizationScope.h"
#include "theme/Theme.h"

using namespace Qt::StringLiterals;

namespace
{
    void prepareProcess()
    {
        // Texts built before the window exists use the system's first
        // language as given; the scope then loads the supported language it
        // resolves to.
        const QList<Locale> systemLocales = SystemLocales::preferred();
        AppLocalizations::load(systemLocales.isEmpty() ? Locale(u"und"_s) : systemLocales.first());

        material::Theme::instance().applyToApplication();

        // The IPC library must be ready before anything touches the core.
        // Without it profile saves fall back to the local check.
        if (const auto ready = NativeIpcLib::instance().init(); ready)
            ProfileExtension::setValidator(&coreController());
        else
            appLog(u"Native IPC library unavailable: "_s + ready.error().message, LogLevel::error);
    }
}

std::unique_ptr<QObject> AppEntry::start(ShellChannels *channels)
{
    std::unique_ptr<ClientRuntime> runtime = ClientRuntime::create(channels, prepareProcess);
    if (!runtime)
        return nullptr;
    return runtime;
}

std::unique_ptr<QWidget> AppEntry::createMainWindow(ShellChannels *channels)
{
    prepareProcess();
    auto window = std::make_unique<MainWindow>();
    auto *services = new AppServices(channels, window.get());
    services->setObjectName(u"appServices"_s);
    auto *localizationScope = new LocalizationScope(window.get());
    localizationScope->setObjectName(u"localizationScope"_s);
    return window;
}
