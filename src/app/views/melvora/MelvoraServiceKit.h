#pragma once

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <utility>

#include "views/melvora/MelvoraPayIcons.h"

class Clock;
class ILinkOpener;
class MelvoraApi;
class MelvoraAuthNotifier;
class MelvoraAvatarNotifier;
class MelvoraNoticeUnread;
class MelvoraSubscriptionImport;
class SidebarServices;
class MelvoraRemoteConfig;
class StateContainer;

/// What the service's account pages work with. The composition makes one;
/// it outlives every page.
struct MelvoraServiceKit
{
    StateContainer &container;
    MelvoraApi &api;
    MelvoraAuthNotifier &auth;
    ILinkOpener &links;
    Clock &clock;
    /// The application-wide notifier, where no page is at hand.
    std::function<void(const QString &)> notify;
    /// Payment-method icons (https only).
    MelvoraImageFetch fetchImage;
    /// Imports the service's subscription again; true when it was imported.
    std::function<QCoro::Task<bool>()> importSubscription;
    /// The chosen avatar; the default picture without it.
    MelvoraAvatarNotifier *avatar = nullptr;
    /// Watched for its busy flag by the account card.
    MelvoraSubscriptionImport *subscriptionImport = nullptr;
    /// What the account pages share with the side bar: the service profile's
    /// refresh, the plan guidance and the sign-out steps.
    std::shared_ptr<SidebarServices> session {};
    /// The announcements' unread flag, which the notices page clears.
    MelvoraNoticeUnread *noticeUnread = nullptr;
};

/// The action a payment runs once the service reports the order completed.
using MelvoraPaidAction = std::function<QCoro::Task<>()>;

/// The paid action that runs `then` on `page`, unless the page is gone by then.
template <typename Page> MelvoraPaidAction melvoraPaidAction(Page *page, QCoro::Task<> (Page::*then)())
{
    return [self = QPointer<Page>(page), then]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto running = (self.data()->*then)();
        co_await std::move(running);
    };
}
