#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <vector>

#include "melvora/MelvoraAuth.h"
#include "models/Profile.h"
#include "providers/StateContainer.h"

class AppLocalizations;
class MelvoraAvatarImage;
class QBoxLayout;
class QLabel;
class QStackedWidget;
struct MelvoraServiceKit;

namespace material
{
    class CircularProgressIndicator;
    class TextLabel;
}

/// What the account card shows for a session at a moment.
struct MelvoraAccountFigures
{
    static constexpr QRgb warningColor = 0xFFEF4444;

    bool hasUser = false;
    bool expired = false;
    bool exhausted = false;
    bool deviceLimitReached = false;
    QString title;
    QString planName;
    QString expiryText;
    /// The single body line while there is no user.
    QString body;
    QString remainNumber;
    QString remainUnit;
    QString remainLabel;
    /// Empty when the service does not report the devices online.
    QString devicesText;
    QString usedText;
    double ratio = 0.0;

    [[nodiscard]] bool warning() const { return expired || exhausted; }
    [[nodiscard]] static MelvoraAccountFigures of(
        const MelvoraAuthState &state, qint64 nowMs, const AppLocalizations &texts);
};

/// A rounded pill: a label in a colour on the colour's 12 % tint, a small
/// spinner while busy; a tap does nothing without an action or while busy.
class MelvoraHeroPill final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraHeroPill)

public:
    explicit MelvoraHeroPill(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    bool m_busy = false;
    material::CircularProgressIndicator *m_spinner;
};

/// The account at one glance: avatar, e-mail, plan, days left, data left
/// with a bar, devices online and data used; red when the plan expired or
/// its data is used up. A press opens the user centre, the avatar its
/// picker, the pills the shop and the subscription update.
class MelvoraAccount final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraAccount)

public:
    /// Below this window width the user centre opens as a page.
    static constexpr int overlayMinWidth = 640;
    /// At this width (times the text scale) the pills sit side by side.
    static constexpr double widePillsWidth = 420.0;

    explicit MelvoraAccount(MelvoraServiceKit &kit, QWidget *parent = nullptr);
    ~MelvoraAccount() override;

    /// Whether a press in a window this wide pushes the user centre as a
    /// page (else it lays it over the page area).
    [[nodiscard]] static bool opensAsPage(int windowWidth) { return windowWidth > 0 && windowWidth < overlayMinWidth; }
    /// Whether a top row this wide holds the pills side by side.
    [[nodiscard]] static bool pillsSideBySide(double rowWidth, double textScale)
    {
        return rowWidth >= widePillsWidth * textScale;
    }
    [[nodiscard]] bool arePillsStacked() const { return m_pillsStacked; }

    /// Opens the user centre as the window's width says.
    void openUserCenter();
    /// The update pill: refreshes the service profile, or imports it.
    QCoro::Task<> updateSubscription();

Q_SIGNALS:
    void updateFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshUpdatePill();
    void watchServiceProfile();
    void layoutPills();
    [[nodiscard]] std::optional<Profile> serviceProfile() const;

    MelvoraServiceKit &m_kit;
    QWidget *m_topRow = nullptr;
    MelvoraAvatarImage *m_avatar = nullptr;
    material::TextLabel *m_title = nullptr;
    class AccountPlanChip *m_planChip = nullptr;
    material::TextLabel *m_expiry = nullptr;
    /// Sets m_expiry's text, cut to its width.
    class MelvoraOneLineEllipsis *m_expiryText = nullptr;
    QBoxLayout *m_pills = nullptr;
    MelvoraHeroPill *m_buyPill = nullptr;
    MelvoraHeroPill *m_updatePill = nullptr;
    QStackedWidget *m_body = nullptr;
    material::TextLabel *m_bodyLine = nullptr;
    QLabel *m_remainNumber = nullptr;
    QLabel *m_remainUnit = nullptr;
    material::TextLabel *m_remainLabel = nullptr;
    QWidget *m_bar = nullptr;
    QWidget *m_devices = nullptr;
    material::TextLabel *m_devicesText = nullptr;
    QWidget *m_devicesIcon = nullptr;
    material::TextLabel *m_used = nullptr;
    bool m_pillsStacked = false;
    StateSubscription m_profiles;
    StateSubscription m_updating;
};
