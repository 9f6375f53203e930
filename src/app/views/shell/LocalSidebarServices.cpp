#include "views/shell/LocalSidebarServices.h"

#include <QCoreApplication>

#include "manager/appstate/ui/StatusManager.h"
#include "melvora/MelvoraOwnHosts.h"
#include "overlays/Dialog.h"

using namespace Qt::StringLiterals;

LocalSidebarServices::LocalSidebarServices(QWidget *window, LogSink log)
    : m_window(window)
    , m_log(std::move(log))
{
}

bool LocalSidebarServices::isMelvoraProfile(const Profile &profile) const
{
    return isMelvoraProfileUrl(profile.url);
}

QCoro::Task<bool> LocalSidebarServices::importMelvoraSubscription()
{
    log(u"subscription import is not available in this build"_s, LogLevel::info);
    co_return false;
}

QCoro::Task<bool> LocalSidebarServices::refreshMelvoraProfile(Profile profile, bool)
{
    log(u"subscription refresh is not available in this build: "_s + profile.label, LogLevel::info);
    co_return false;
}

bool LocalSidebarServices::melvoraGuideIfNoPlan(QWidget *)
{
    return false;
}

QCoro::Task<bool> LocalSidebarServices::confirm(QString title, QString content, QString cancelText, QString confirmText)
{
    QWidget *over = m_window;
    // A destroyed window reads as null here, and the question then counts as declined.
    if (!over)
        co_return false;
    auto *dialog = new material::Dialog(over);
    dialog->setTitle(title);
    dialog->setText(content);
    dialog->addAction(cancelText, false);
    dialog->addAction(confirmText, true);
    dialog->open(over);
    auto closing = dialog->result();
    const QVariant answer = co_await std::move(closing);
    // A result without a value counts as a refusal, so only the confirm action's true lets the
    // caller go on.
    co_return answer.isValid() && answer.toBool();
}

QCoro::Task<tl::expected<bool, QString>> LocalSidebarServices::clearMelvoraProfiles()
{
    co_return tl::expected<bool, QString>(true);
}

int LocalSidebarServices::beginSessionTransition()
{
    // The counter starts at 0 and is raised before it is returned, so the first token is 1 and the
    // next 2.
    return ++m_nextToken;
}

void LocalSidebarServices::endSessionTransition(int, bool) { }

void LocalSidebarServices::logout()
{
    log(u"signed out"_s, LogLevel::info);
}

void LocalSidebarServices::destroyCsAlive() { }

void LocalSidebarServices::manualCheckUpdate()
{
    log(u"manual update check is not available in this build"_s, LogLevel::info);
}

QString LocalSidebarServices::appVersion() const
{
    return QCoreApplication::applicationVersion();
}

void LocalSidebarServices::showNotifier(const QString &text)
{
    if (!m_window || text.isEmpty())
        return;
    // The search covers the window's whole child tree; without a manager in it the text is
    // dropped.
    if (auto *manager = m_window->findChild<StatusManager *>())
        manager->message(text);
}

void LocalSidebarServices::log(const QString &text, LogLevel level)
{
    if (m_log)
        m_log(text, level);
}
