#pragma once

#include <QPointer>
#include <QWidget>

#include "views/shell/SidebarServices.h"

/// The side bar's service pieces as far as this build has them: service
/// profiles are recognised by their address, dialogs and messages go to the
/// window, and the session and update operations that are not wired yet
/// answer neutrally with a log line.
class LocalSidebarServices final : public SidebarServices
{
public:
    using LogSink = std::function<void(const QString &, LogLevel)>;

    LocalSidebarServices(QWidget *window, LogSink log);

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

private:
    QPointer<QWidget> m_window;
    LogSink m_log;
    int m_nextToken = 0;
};
