/*
 * Puts a demo panel, its account and a visible window with a page stack together for tests of
 * service pages, and records what the pages do. Requests run through the HTTP client to the
 * panel's proxy, while toasts, notify texts and subscription imports land in plain members that a
 * test can read. Members are built in declaration order and several take earlier ones, so
 * reordering them can hand over an object that is not built yet. Signing in is a separate step for
 * the tests that need it.
 */
#pragma once

#include <QDateTime>
#include <QMetaObject>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include "DemoPanel.h"
#include "FakeClock.h"
#include "InMemoryCredentialStore.h"
#include "MelvoraTestSupport.h"
#include "RecordingLinkOpener.h"
#include "RunTask.h"
#include "Wait.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraTokenStore.h"
#include "navigation/PageStack.h"
#include "overlays/Notifier.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "views/melvora/MelvoraServiceKit.h"

/// The demo panel, the demo account and the kit of the service pages, on a
/// window with a page stack whose first page is `home`.
class MelvoraViewsRig
{
public:
    explicit MelvoraViewsRig(const QDateTime &clockStart = {})
        : clock(clockStart)
    {
        AppLocalizations::load(Locale(QStringLiteral("en")));
        // Has to come before the first request, so that the client can verify certificates issued
        // by the panel's own authority.
        client.addCaCertificates({ panel.ca() });
        rig.hosts.setBuiltInBasesForTest({ QString::fromLatin1(DemoPanel::base) });
        window.resize(900, 660);
        stack = new material::PageStack(&window);
        // No layout sizes the stack, so it copies the window's size, which must be set first.
        stack->resize(window.size());
        home = new QWidget;
        stack->push(home, material::PageTransition::none);
        // Dialogs open over the window of the page that asks.
        EXPECT_EQ(home->window(), &window);
        window.show();
    }

    bool signIn()
    {
        return runTask(auth.login(QString::fromLatin1(DemoPanel::email), QString::fromLatin1(DemoPanel::password)));
    }

    /// The message on the window's snack bar now (or waiting its turn).
    [[nodiscard]] bool toasted(const QString &text)
    {
        // The list only grows, so a message from earlier in the test matches too.
        return TestWait::until([&] { return shownToasts.contains(text); });
    }

    template <typename W = QWidget> W *shown(const QString &name)
    {
        // With several visible matches the last one in findChildren order wins. A timeout records
        // a failure but still returns nullptr, so callers must check before using the result.
        W *found = nullptr;
        const bool there = TestWait::until([&] {
            for (W *candidate : window.findChildren<W *>(name)) {
                if (candidate->isVisible())
                    found = candidate;
            }
            return found != nullptr;
        });
        EXPECT_TRUE(there) << "nothing named " << name.toStdString() << " is shown";
        return found;
    }

    DemoPanel panel;
    HttpClient client { [this](const QUrl &) -> QString { return QStringLiteral("PROXY ") + panel.proxyAddress(); } };
    MelvoraHttpTransport transport { client };
    MelvoraApiRig rig { transport };
    InMemoryCredentialStore keyring;
    MelvoraTokenStore tokens { keyring, rig.preferences, rig.dir.filePath(QStringLiteral("melvora-token")), rig.log };
    MelvoraSubscriptionCoordinator coordinator;
    // Runs on the system clock: moving `clock` affects the kit, not the sign-in state.
    MelvoraAuthNotifier auth { rig.api, tokens, coordinator, Clock::system() };
    FakeClock clock;
    StateServices services;
    StateContainer container { services };
    RecordingLinkOpener links;
    /// What the kit's notify was given.
    QStringList notified;
    /// How often the subscription was imported, and the toasts shown by then.
    int imports = 0;
    QStringList toastsAtImport;
    MelvoraServiceKit kit {
        .container = container,
        .api = rig.api,
        .auth = auth,
        .links = links,
        .clock = clock,
        .notify = [this](const QString &text) { notified.append(text); },
        .fetchImage = {},
        .importSubscription = [this]() -> QCoro::Task<bool> {
            ++imports;
            // A copy, so a test can tell which toasts came before the import; a second import
            // overwrites it.
            toastsAtImport = shownToasts;
            co_return true;
        },
    };
    QWidget window;
    material::PageStack *stack = nullptr;
    QWidget *home = nullptr;
    QStringList shownToasts;
    // Connected after `window` and `shownToasts` exist and before the constructor body runs, so
    // toasts are recorded from the start.
    QMetaObject::Connection toastWatch = QObject::connect(material::Notifier::of(&window),
        &material::Notifier::messageShown, &window, [this](const QString &text) { shownToasts.append(text); });
};
