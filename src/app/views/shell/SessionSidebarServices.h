#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "manager/appstate/SidebarServices.h"

class CommonAction;
class MelvoraAuthNotifier;
class MelvoraPlanGuide;
class MelvoraSubscriptionImport;
class ServiceProfileRefresh;
struct TransitionLease;

/// The side bar's service pieces on the running client's service session:
/// the subscription import and refresh, the plan guidance, the sign-out's
/// session transition and clean-up, and the manual update check.
class SessionSidebarServices final : public SidebarServices
{
public:
    using LogSink = std::function<void(const QString &, LogLevel)>;
    using NoticeSink = std::function<void(const QString &)>;

    struct Dependencies
    {
        MelvoraAuthNotifier &auth;
        MelvoraSubscriptionImport &import;
        ServiceProfileRefresh &refresh;
        MelvoraPlanGuide &planGuide;
        CommonAction &common;
        /// Where the confirmation dialog opens.
        QWidget &window;
        NoticeSink showNotifier;
        LogSink log;
        QString appVersion;
        /// Ends the support panel's keep-alive.
        std::function<void()> destroyCsAlive;
    };

    explicit SessionSidebarServices(Dependencies dependencies);
    ~SessionSidebarServices() override;

    [[nodiscard]] bool isMelvoraProfile(const Profile &profile) const override;
    QCoro::Task<bool> importMelvoraSubscription() override;
    QCoro::Task<bool> refreshMelvoraProfile(Profile profile, bool showLoading) override;
    bool melvoraGuideIfNoPlan(QWidget *context) override;
    QCoro::Task<bool> confirm(QString title, QString content, QString cancelText, QString confirmText) override;
    QCoro::Task<tl::expected<bool, QString>> clearMelvoraProfiles() override;
    int beginSessionTransition() override;
    void endSessionTransition(int token, bool ok) override;
    void logout() override;
    void destroyCsAlive() override;
    void manualCheckUpdate() override;
    [[nodiscard]] QString appVersion() const override;
    void showNotifier(const QString &text) override;
    void log(const QString &text, LogLevel level) override;

    [[nodiscard]] const Dependencies &dependencies() const { return m_deps; }

private:
    Dependencies m_deps;
    QPointer<QWidget> m_window;
    /// The leases of the transitions the side bar opened, by token.
    QHash<int, std::shared_ptr<TransitionLease>> m_leases;
    int m_nextToken = 0;
    /// Owns the manual checks started from the link, so none outlives it.
    std::unique_ptr<QObject> m_checks;
};
