#pragma once

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <optional>
#include <utility>

#include "enum/Enums.h"
#include "models/Profile.h"

class QWidget;

/// The service pieces the desktop side bar links to: subscription import and
/// refresh, the no-plan guidance, sign-out with its session transition, the
/// update check and the support panel's keep-alive. The running client
/// supplies them; tests use a recording fake.
class SidebarServices
{
public:
    virtual ~SidebarServices() = default;

    /// Whether the profile belongs to the service.
    [[nodiscard]] virtual bool isMelvoraProfile(const Profile &profile) const = 0;
    /// Imports the service's subscription as a new profile; true on success.
    virtual QCoro::Task<bool> importMelvoraSubscription() = 0;
    /// Downloads the service's subscription again into `profile`; true on success.
    virtual QCoro::Task<bool> refreshMelvoraProfile(Profile profile, bool showLoading) = 0;
    /// Shows the expired-plan notice or the plan onboarding when the user
    /// lacks a usable plan; true when it did.
    virtual bool melvoraGuideIfNoPlan(QWidget *context) = 0;

    /// Asks to confirm; true only for the confirming answer.
    virtual QCoro::Task<bool> confirm(QString title, QString content, QString cancelText, QString confirmText) = 0;
    /// Removes the service-owned profiles; whether that worked, or the error.
    virtual QCoro::Task<tl::expected<bool, QString>> clearMelvoraProfiles() = 0;
    /// Opens a session transition and returns its token.
    virtual int beginSessionTransition() = 0;
    virtual void endSessionTransition(int token, bool ok) = 0;
    virtual void logout() = 0;
    /// Stops the support panel's keep-alive.
    virtual void destroyCsAlive() = 0;

    /// The manual update check with its result dialog.
    virtual void manualCheckUpdate() = 0;
    /// The running client's own version text.
    [[nodiscard]] virtual QString appVersion() const = 0;
    /// A transient status message.
    virtual void showNotifier(const QString &text) = 0;
    virtual void log(const QString &text, LogLevel level) = 0;

    /// Signs out inside a session transition, after removing the service's
    /// profiles, whatever that did; a failed removal is logged and ends the
    /// transition as failed. False when the removal failed.
    QCoro::Task<bool> signOutClearingProfiles()
    {
        const int token = beginSessionTransition();
        auto clearing = clearMelvoraProfiles();
        const tl::expected<bool, QString> outcome = co_await std::move(clearing);
        logout();
        endSessionTransition(token, outcome.has_value() && *outcome);
        if (!outcome)
            log(QStringLiteral("sign out: clearing the service's profiles failed: ") + outcome.error(),
                LogLevel::warning);
        co_return outcome.has_value();
    }
};
