/*
 * Stands in for the service session behind the tools page so that a test can check which requests
 * were made and in what order. Requests append a short text line to one shared list, while notices
 * and warnings go to lists of their own. A test sets the answer fields beforehand, runs a page
 * action, then compares the lists. The asynchronous methods never suspend, so their results are
 * ready as soon as they are called.
 */
#pragma once

#include <QStringList>

#include "async/Completer.h"
#include "manager/appstate/SidebarServices.h"

/// Records what a page asks of the service session; a profile is the
/// service's when its label starts with "svc".
class RecordingSession final : public SidebarServices
{
public:
    bool isMelvoraProfile(const Profile &profile) const override { return profile.label.startsWith(u"svc"); }
    QCoro::Task<bool> importMelvoraSubscription() override
    {
        calls.append(QStringLiteral("import"));
        bool copy = updateOk;
        co_return copy;
    }
    QCoro::Task<bool> refreshMelvoraProfile(Profile profile, bool showLoading) override
    {
        // The flag is formatted as a number, so a profile labelled "svc" with loading shown gives
        // "refresh svc 1".
        calls.append(QStringLiteral("refresh %1 %2").arg(profile.label).arg(showLoading));
        bool copy = updateOk;
        co_return copy;
    }
    bool melvoraGuideIfNoPlan(QWidget *) override
    {
        calls.append(QStringLiteral("guide"));
        return guides;
    }
    QCoro::Task<bool> confirm(QString title, QString content, QString cancelText, QString confirmText) override
    {
        calls.append(QStringLiteral("confirm %1|%2|%3|%4").arg(title, content, cancelText, confirmText));
        bool copy = confirmAnswer;
        co_return copy;
    }
    QCoro::Task<tl::expected<bool, QString>> clearMelvoraProfiles() override
    {
        calls.append(QStringLiteral("clear"));
        tl::expected<bool, QString> copy = clearResult;
        co_return copy;
    }
    int beginSessionTransition() override
    {
        calls.append(QStringLiteral("begin"));
        // A fixed token lets a test see it handed back: a failed transition is recorded as "end 7
        // 0".
        return 7;
    }
    void endSessionTransition(int token, bool ok) override
    {
        calls.append(QStringLiteral("end %1 %2").arg(token).arg(ok));
    }
    void logout() override { calls.append(QStringLiteral("logout")); }
    void destroyCsAlive() override { calls.append(QStringLiteral("destroyCs")); }
    void manualCheckUpdate() override { calls.append(QStringLiteral("checkUpdate")); }
    QString appVersion() const override { return QStringLiteral("1.4.0"); }
    void showNotifier(const QString &text) override { notices.append(text); }
    void log(const QString &text, LogLevel level) override
    {
        // Messages of other levels are dropped, so the list holds warnings alone.
        if (level == LogLevel::warning)
            warnings.append(text);
    }

    QStringList calls;
    QStringList notices;
    QStringList warnings;
    bool updateOk = true;
    bool guides = false;
    bool confirmAnswer = true;
    tl::expected<bool, QString> clearResult = true;
};
