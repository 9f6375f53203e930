#pragma once

#include <QCoreApplication>

#include "ActionHarness.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "l10n/AppLocalizations.h"
#include "views/advanced/SettingRows.h"
#include "widgets/ListItem.h"

/// A settings page over the actions' state container and recording UI host.
class AdvancedPageTest : public WidgetTestSupport::WindowTest
{
protected:
    AdvancedPageTest() { texts = AppLocalizations::load(Locale(QStringLiteral("en"))); }

    /// The list row now shown by the watched row named `name`.
    template <class D> const D *delegateOf(QWidget *page, const QString &name) const
    {
        auto *row = page->findChild<WatchedRow *>(name);
        if (!row || !row->item())
            return nullptr;
        return dynamic_cast<const D *>(row->item()->delegate());
    }

    /// The switch of the watched row named `name`.
    static QAbstractButton *switchOf(QWidget *page, const QString &name)
    {
        auto *row = page->findChild<WatchedRow *>(name);
        return row && row->item() ? row->item()->control() : nullptr;
    }

    /// Lets replaced rows go.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ActionHarness h;
    AppLocalizations texts = AppLocalizations::current();
};
