#pragma once

#include <QCoroTask>
#include <tl/expected.hpp>

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/Profile.h"
#include "models/Shared.h"
#include "providers/StateContainer.h"

class Clock;
class NextTurnOnce;
class CommonScaffold;
class Grid;
class GlobalState;
class ProfileItem;
class ClockTimer;
class SidebarServices;

namespace material
{
    class TextLabel;
}

/// What the profiles page works with. The page-opening hooks belong to the
/// profile editors; an empty one opens a titled stand-in page.
struct ProfilesViewServices
{
    StateContainer *container = nullptr;
    GlobalState *global = nullptr;
    Clock *clock = nullptr;
    /// The service session: its profile test, its refresh and the sign-out steps.
    std::shared_ptr<SidebarServices> session;
    /// Downloads a profile of the user's own again; the error's text on failure.
    std::function<QCoro::Task<tl::expected<void, QString>>(Profile)> updateProfile;
    /// Deletes a profile; ends once its files are gone.
    std::function<QCoro::Task<>(ProfileId)> deleteProfile;
    /// The save dialog: proposes the name, writes the bytes to the chosen
    /// path; the path, or nothing when cancelled.
    std::function<QCoro::Task<tl::expected<std::optional<QString>, QString>>(QString name, QByteArray bytes)> saveFile;
    /// The path of the profile's stored file.
    std::function<tl::expected<QString, QString>(const Profile &)> profileFile;
    /// Puts a text on the clipboard.
    std::function<void(const QString &)> copyText;
    std::function<QWidget *(const Profile &)> editPage;
    std::function<QWidget *(const Profile &)> previewPage;
    std::function<QWidget *(ProfileId)> overridePage;
    std::function<QWidget *()> addPage;
};

/// The one-minute tick every "last updated" line of the page follows, so
/// a page of many cards runs one timer.
class MinuteTicker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MinuteTicker)

public:
    explicit MinuteTicker(Clock &clock, QObject *parent = nullptr);
    ~MinuteTicker() override;

Q_SIGNALS:
    void ticked();

private:
    std::unique_ptr<ClockTimer> m_timer;
};

/// How long ago a profile was last updated; empty when it never was.
class LastUpdateTimeText final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LastUpdateTimeText)

public:
    LastUpdateTimeText(std::optional<QDateTime> lastUpdateDate, bool light, MinuteTicker &ticker, Clock &clock,
        QWidget *parent = nullptr);

    [[nodiscard]] QString text() const;

private:
    void refresh();

    std::optional<QDateTime> m_lastUpdateDate;
    Clock &m_clock;
    material::TextLabel *m_label;
};

/// One profile's card: tap to make it current; update button; menu.
class ProfileItem final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProfileItem)

public:
    ProfileItem(const ProfilesViewServices &services, Profile profile, std::optional<ProfileId> groupValue,
        std::function<void(ProfileId)> onChanged, MinuteTicker &ticker, QWidget *parent = nullptr);

    [[nodiscard]] const Profile &profile() const { return m_profile; }
    [[nodiscard]] bool isSelected() const;
    void setSelected(bool selected);
    [[nodiscard]] bool hasMenu() const;
    /// The card menu's entries as the popup lists them, sub-menu entries
    /// after "More" (the labels).
    [[nodiscard]] QStringList menuLabels() const;

    /// Downloads the profile again: the service's profile through the
    /// service's refresh, any other URL profile through the profile action.
    QCoro::Task<> updateProfile();
    /// Writes the profile's file where the user chooses.
    QCoro::Task<> exportFile();
    void copyLink();
    /// Asks, then deletes.
    QCoro::Task<> deleteProfile();

private:
    void followUpdating();
    void setUpdating(bool updating);
    [[nodiscard]] QList<struct PopupMenuItemData> menuItems();
    void openPage(QWidget *page, const QString &title);

    ProfilesViewServices m_services;
    Profile m_profile;
    bool m_serviceProfile = false;
    std::function<void(ProfileId)> m_onChanged;
    QWidget *m_card = nullptr;
    QWidget *m_updateButton = nullptr;
    QWidget *m_menuBox = nullptr;
    QWidget *m_spinner = nullptr;
    StateSubscription m_updating;
};

/// "My subscription": every profile as a grid of cards, update-all and
/// sign-out; adding a profile only in developer mode.
class ProfilesView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProfilesView)

public:
    explicit ProfilesView(ProfilesViewServices services, QWidget *parent = nullptr);
    ~ProfilesView() override;

    [[nodiscard]] CommonScaffold *scaffold() const { return m_scaffold; }
    [[nodiscard]] QList<ProfileItem *> cards() const;
    [[nodiscard]] int columns() const;
    [[nodiscard]] MinuteTicker &ticker() const { return *m_ticker; }
    [[nodiscard]] bool isUpdatingAll() const { return m_updatingAll; }

    /// Updates every URL profile at once; one dialog lists the failures. A
    /// second call while one runs does nothing.
    QCoro::Task<> updateAll();
    /// Asks, then signs out; the session ends even when clearing the
    /// service's profiles fails.
    QCoro::Task<> signOut();

Q_SIGNALS:
    void updateAllFinished();

private:
    void rebuild();
    void rebuildActions();
    void rebuildFab();
    void openAddProfile();

    ProfilesViewServices m_services;
    MinuteTicker *m_ticker;
    CommonScaffold *m_scaffold;
    /// Rebuilds after the change: the card that caused it may be in its own handler.
    NextTurnOnce *m_rebuildLater;
    QPointer<Grid> m_grid;
    bool m_updatingAll = false;
    SharedList<Profile> m_shownProfiles;
    std::optional<ProfileId> m_shownCurrent;
    std::vector<StateSubscription> m_subscriptions;
};
