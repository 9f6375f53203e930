#include "AppEntry.h"

#include "MainWindow.h"
#include "l10n/AppLocalizations.h"
#include "l10n/ui/LocalizationScope.h"
#include "theme/Theme.h"

using namespace Qt::StringLiterals;

std::unique_ptr<QWidget> AppEntry::createMainWindow()
{
    // Texts built before the window exists use the system's first language as
    // given; the scope then loads the supported language it resolves to.
    const QList<Locale> systemLocales = SystemLocales::preferred();
    AppLocalizations::load(systemLocales.isEmpty() ? Locale(u"und"_s) : systemLocales.first());

    material::Theme::instance().applyToApplication();

    auto window = std::make_unique<MainWindow>();
    auto *localizationScope = new LocalizationScope(window.get());
    localizationScope->setObjectName(u"localizationScope"_s);
    return window;
}
