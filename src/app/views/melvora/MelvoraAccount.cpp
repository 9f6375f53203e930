/*
 * Shows the account card: avatar, title, plan and expiry, data left, devices and two pills. The
 * widgets are built once in the constructor; MelvoraAccountFigures::of turns the auth state and a
 * time into texts, flags and a ratio, and refresh writes these into the widgets. Auth, theme and
 * language changes run refresh, while import, profile and updating changes touch just the update
 * pill. That path ends in layoutPills, because the pill's text and spinner change its width. The
 * listener on the updating flag is tied to one profile, so it is renewed when the profiles change.
 */
#include "views/melvora/MelvoraAccount.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "common/Constant.h"
#include "controls/IconView.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ShellState.h"
#include "manager/appstate/SidebarServices.h"
#include "melvora/MelvoraAvatar.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "profile/ProfileFiles.h"
#include "providers/RuntimeState.h"
#include "providers/StoredLists.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraAvatarViews.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraShopPage.h"
#include "views/melvora/MelvoraSubscriptionUpdate.h"
#include "views/melvora/MelvoraUi.h"
#include "views/melvora/MelvoraUserCenterPage.h"
#include "widgets/CommonCard.h"
#include "widgets/FillWith.h"
#include "widgets/GuardedSlot.h"

using namespace Qt::StringLiterals;

/// The plan's name on a fully rounded tint.
class AccountPlanChip final : public QLabel
{
public:
    explicit AccountPlanChip(QWidget *parent)
        : QLabel(parent)
    {
        setObjectName(u"accountPlanChip"_s);
        // A plan name is shown literally, even if it contains something that looks like markup.
        setTextFormat(Qt::PlainText);
        // The margins enter the label's size hint, which leaves room for the tint around the text.
        setContentsMargins(8, 1, 8, 1);
    }

    void setColors(const QColor &tint, const QColor &text)
    {
        m_tint = tint;
        QPalette colours = palette();
        // A label draws plain text in the WindowText role, so the palette is enough to colour it.
        colours.setColor(QPalette::WindowText, text);
        setPalette(colours);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner scope ends this painter before QLabel paints, as a widget can have just
            // one active painter at a time. The tint must come first to lie under the text.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_tint);
            // Half the height as radius makes both ends semicircles at whatever height the font
            // gives.
            const qreal radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_tint;
};

namespace
{
    constexpr QRgb accountViolet = 0xFF7C3AED;

    // The alpha goes first in the name, so translucent colours survive the style sheet. The opaque
    // violet above becomes "color: #ff7c3aed;".
    QString accountCss(const QColor &color)
    {
        return u"color: %1;"_s.arg(color.name(QColor::HexArgb));
    }

    QColor accountMuted()
    {
        return material::Theme::instance().color(&material::ColorScheme::onSurfaceVariant, 0.8);
    }

    material::TextLabel *accountText(material::TextStyle style, QWidget *parent, const QString &name)
    {
        auto *label = new material::TextLabel(QString(), style, parent);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        return label;
    }

    /// The avatar in a violet gradient ring; a tap opens the picker.
    class AccountAvatarRing final : public QWidget
    {
    public:
        AccountAvatarRing(MelvoraAvatarImage *image, std::function<void()> onTap, QWidget *parent)
            : QWidget(parent)
            , m_onTap(std::move(onTap))
        {
            setObjectName(u"accountAvatarRing"_s);
            setFixedSize(48, 48);
            // The ring becomes the image's parent and so its owner. The image is created at 44 and
            // the ring is 48 wide, so an offset of 2 leaves a 2 px border on each side.
            image->setParent(this);
            image->move(2, 2);
            setCursor(Qt::PointingHandCursor);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
            gradient.setColorAt(0, QColor::fromRgba(accountViolet));
            gradient.setColorAt(1, QColor::fromRgba(0xFFC4B5FD));
            painter.setPen(Qt::NoPen);
            painter.setBrush(gradient);
            painter.drawEllipse(rect());
        }
        // Accepting the press makes this widget receive the release and keeps the press from
        // reaching the card behind it, whose own tap opens the user centre.
        void mousePressEvent(QMouseEvent *event) override { event->accept(); }
        void mouseReleaseEvent(QMouseEvent *event) override
        {
            event->accept();
            // Letting go outside the ring cancels the tap.
            if (rect().contains(event->position().toPoint()) && m_onTap)
                m_onTap();
        }

    private:
        std::function<void()> m_onTap;
    };

    /// The data-left bar: a rounded track and a gradient fill.
    class AccountGradientBar final : public QWidget
    {
    public:
        explicit AccountGradientBar(QWidget *parent)
            : QWidget(parent)
        {
            setObjectName(u"accountBar"_s);
            setFixedHeight(8);
        }
        void set(double ratio, bool warning)
        {
            // The finite check has to come before the clamp, because clamping NaN gives NaN. A
            // ratio of 1.7 becomes 1, and -0.2 or NaN becomes 0.
            m_ratio = std::clamp(std::isfinite(ratio) ? ratio : 0.0, 0.0, 1.0);
            m_warning = warning;
            setProperty("ratio", m_ratio);
            setProperty("warning", m_warning);
            update();
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath track;
            track.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            // Both fills below are plain rectangles; the clip gives them the track's rounded ends,
            // even when the filled part is very short.
            painter.setClipPath(track);
            painter.fillRect(
                rect(), material::Theme::instance().color(&material::ColorScheme::surfaceContainerHighest));
            const double fill = m_ratio * width();
            if (fill <= 0)
                return;
            // The gradient spans the filled part, not the whole bar: at ratio 0.25 on a 200 px bar
            // both colours fit into the first 50 px.
            QLinearGradient gradient(0, 0, fill, 0);
            gradient.setColorAt(0, QColor::fromRgba(m_warning ? 0xFFDC2626 : accountViolet));
            gradient.setColorAt(1, QColor::fromRgba(m_warning ? 0xFFF87171 : 0xFFA78BFA));
            painter.fillRect(QRectF(0, 0, fill, height()), gradient);
        }

    private:
        double m_ratio = 0.0;
        bool m_warning = false;
    };
}

// Works from its arguments alone, with the time passed in, so the same state and time give the
// same figures. The time is in milliseconds, while the account's expiry is in seconds.
MelvoraAccountFigures MelvoraAccountFigures::of(
    const MelvoraAuthState &state, qint64 nowMs, const AppLocalizations &texts)
{
    MelvoraAccountFigures figures;
    // A logged-in status without a usable token counts as signed out, which picks the "not logged
    // in" texts over the loading ones.
    const bool signedIn = state.status == MelvoraAuthStatus::loggedIn && state.token && !state.token->isEmpty();
    const std::optional<MelvoraUser> &user = state.user;
    figures.hasUser = user.has_value();
    // Without a user the remaining fields keep their defaults; refresh then shows the single body
    // line instead of the figures.
    if (!user) {
        figures.title = signedIn ? texts.mvLoadingAccount() : texts.melMyAccount();
        figures.expiryText = signedIn ? texts.mvLoadingEllipsis() : u"—"_s;
        figures.body = signedIn ? texts.mvLoadingPlan() : texts.melNotLoggedIn();
        return figures;
    }
    // A missing expiry is treated like 0, and a value of 0 or less means the plan does not run
    // out.
    const qint64 expiredAt = user->expiredAt.value_or(0);
    figures.expired = expiredAt > 0 && expiredAt * 1000 < nowMs;
    // An allowance of 0 is not reported as used up; the test needs a positive allowance with
    // nothing left.
    figures.exhausted = user->transferEnable > 0 && user->remain() <= 0;
    figures.title = user->email && !user->email->isEmpty()
        ? *user->email
        : (signedIn ? texts.mvLoadingAccount() : texts.melMyAccount());
    figures.planName = user->planName.value_or(QString());
    if (figures.expired) {
        figures.expiryText = texts.mvExpiredRenew();
    } else if (expiredAt > 0) {
        const qint64 left = expiredAt * 1000 - nowMs;
        // Rounds up to whole days: 1 ms left gives 1 day, 86400000 ms gives 1 and 86400001 ms
        // gives 2. At the very moment of expiry nothing is left, which gives 0, as the expired
        // branch starts 1 ms later.
        figures.expiryText = texts.mvDaysLeftWith((left + 86400000 - 1) / 86400000);
    } else {
        figures.expiryText = texts.melPermanent();
    }
    // Expiry is tested first, so a plan that is both expired and used up shows the expired text.
    if (figures.expired)
        figures.remainLabel = texts.mvExpiredRenew();
    else if (figures.exhausted)
        figures.remainLabel = texts.mvDataExhaustedRenew();
    else
        figures.remainLabel = texts.mvRemainLabel();
    const QString remain = melvoraByteSize(user->remain());
    // Number and unit go to two labels with different font sizes. A text such as "12.5 GB" splits
    // into "12.5" and "GB"; without a space the whole text is the number and the unit stays empty.
    const qsizetype space = remain.indexOf(u' ');
    figures.remainNumber = space < 0 ? remain : remain.left(space);
    figures.remainUnit = space < 0 ? QString() : remain.mid(space + 1);
    figures.ratio = user->remainRatio();
    const qint64 limit = user->deviceLimit.value_or(0);
    // When the number of devices is unknown the text stays empty, and refresh hides the devices
    // row.
    if (user->aliveIp) {
        // Reaching the limit already counts: 3 devices with a limit of 3 set the flag, 2 do not. A
        // limit of 0 or a missing one means no limit.
        figures.deviceLimitReached = limit > 0 && *user->aliveIp >= limit;
        figures.devicesText = limit > 0 ? texts.mvOnlineDevicesWith(*user->aliveIp, limit)
                                        : texts.mvOnlineDevicesNoLimitWith(*user->aliveIp);
        if (figures.deviceLimitReached)
            figures.devicesText += texts.mvOnlineDevicesFullShort();
    }
    figures.usedText
        = texts.mvUsedOfWith(melvoraByteSize(user->upload + user->download), melvoraByteSize(user->transferEnable));
    return figures;
}

MelvoraHeroPill::MelvoraHeroPill(QWidget *parent)
    : QAbstractButton(parent)
    , m_spinner(new material::CircularProgressIndicator(this))
{
    setCursor(Qt::PointingHandCursor);
    m_spinner->setDiameter(10);
    m_spinner->setStrokeWidth(1.5);
    m_spinner->setIndeterminate(true);
    m_spinner->hide();
    // The temporary label serves just to read the font of the text style; the pill then uses it in
    // a heavier weight.
    QFont shown = material::TextLabel(QString(), material::TextStyle::labelSmall).font();
    shown.setWeight(QFont::DemiBold);
    setFont(shown);
}

void MelvoraHeroPill::setColor(const QColor &color)
{
    m_color = color;
    update();
}

// Being busy does not disable the button, so the click handler has to test it. The layout must be
// told because the size hint grows with the spinner.
void MelvoraHeroPill::setBusy(bool busy)
{
    m_busy = busy;
    setProperty("busy", busy);
    m_spinner->setVisible(busy);
    updateGeometry();
    update();
}

// The 24 px leave 12 on each side of the centred content, and a busy pill adds 16 for the 10 px
// spinner and a gap of 6. A 40 px text gives a width of 64, or 80 when busy. paintEvent uses the
// same 16, so the two must change together.
QSize MelvoraHeroPill::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int spinner = m_busy ? 16 : 0;
    return { 24 + spinner + metrics.horizontalAdvance(text()), 12 + metrics.height() };
}

void MelvoraHeroPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = m_color;
    // The stronger hover tint is left out while busy, when a click would do nothing.
    tint.setAlphaF(underMouse() && !m_busy ? 0.2 : 0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect()), 20, 20);
    const QFontMetrics metrics(font());
    const int content = (m_busy ? 16 : 0) + metrics.horizontalAdvance(text());
    // Spinner and text are centred as one block. In an 80 px pill with a 40 px text, a busy pill
    // has 56 px of content, so the spinner starts at 12 and the text at 28.
    int x = (width() - content) / 2;
    if (m_busy) {
        m_spinner->move(x, (height() - 10) / 2);
        x += 16;
    }
    painter.setPen(m_color);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

MelvoraAccount::MelvoraAccount(MelvoraServiceKit &kit, QWidget *parent)
    : QWidget(parent)
    , m_kit(kit)
{
    setObjectName(u"melvoraAccountCard"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The top row: avatar, e-mail with plan and expiry, the pills.
    m_topRow = new QWidget(content);
    auto *top = new QHBoxLayout(m_topRow);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    // The avatar notifier is optional; without it the default picture stays and a tap on the ring
    // does nothing.
    const QString avatarId = m_kit.avatar ? m_kit.avatar->id() : QString::fromLatin1(MelvoraAvatarNotifier::defaultId);
    m_avatar = new MelvoraAvatarImage(avatarId, 44);
    m_avatar->setObjectName(u"accountAvatar"_s);
    auto *ring = new AccountAvatarRing(
        m_avatar,
        [this] {
            if (m_kit.avatar)
                showMelvoraAvatarPicker(this, *m_kit.avatar);
        },
        m_topRow);
    top->addWidget(ring, 0, Qt::AlignVCenter);
    top->addSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = accountText(material::TextStyle::titleSmall, m_topRow, u"accountTitle"_s);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    m_title->setFont(titleFont);
    m_title->setMinimumWidth(0);
    titles->addWidget(m_title);
    auto *planLine = new QHBoxLayout;
    planLine->setSpacing(6);
    m_planChip = new AccountPlanChip(m_topRow);
    QFont chipFont = material::TextLabel(QString(), material::TextStyle::labelSmall).font();
    chipFont.setWeight(QFont::Bold);
    m_planChip->setFont(chipFont);
    planLine->addWidget(m_planChip);
    m_expiry = accountText(material::TextStyle::bodySmall, m_topRow, u"accountExpiry"_s);
    // refresh sets the expiry text through this helper and not on the label itself.
    m_expiryText = new MelvoraOneLineEllipsis(m_expiry);
    planLine->addWidget(m_expiry, 1);
    titles->addLayout(planLine);
    top->addLayout(titles, 1);
    top->addSpacing(8);
    // A QBoxLayout instead of a fixed row, so that layoutPills can turn it into a column.
    m_pills = new QBoxLayout(QBoxLayout::LeftToRight);
    m_pills->setSpacing(6);
    m_buyPill = new MelvoraHeroPill(m_topRow);
    m_buyPill->setObjectName(u"accountBuyPill"_s);
    connect(m_buyPill, &QAbstractButton::clicked, this, [this] { MelvoraShopPage::open(m_kit, this); });
    m_updatePill = new MelvoraHeroPill(m_topRow);
    m_updatePill->setObjectName(u"accountUpdatePill"_s);
    connect(m_updatePill, &QAbstractButton::clicked, this, [this] {
        // The pill remains clickable while busy, so this test is what stops a second update from
        // starting.
        if (!m_updatePill->isBusy())
            QCoro::connect(updateSubscription(), this, [] {});
    });
    m_pills->addWidget(m_buyPill);
    m_pills->addWidget(m_updatePill);
    top->addLayout(m_pills);
    column->addWidget(m_topRow);
    column->addStretch(1);

    // The body: one line without a user, else data left, bar and devices.
    m_body = new QStackedWidget(content);
    m_bodyLine = accountText(material::TextStyle::bodyMedium, m_body, u"accountBody"_s);
    m_body->addWidget(m_bodyLine);
    auto *figures = new QWidget(m_body);
    auto *figureColumn = new QVBoxLayout(figures);
    figureColumn->setContentsMargins(0, 0, 0, 0);
    figureColumn->setSpacing(8);
    auto *remainRow = new QHBoxLayout;
    remainRow->setSpacing(0);
    m_remainNumber = new QLabel(figures);
    m_remainNumber->setObjectName(u"accountRemainNumber"_s);
    QFont numberFont(u"Gelasio"_s);
    numberFont.setPixelSize(34);
    numberFont.setWeight(QFont::DemiBold);
    m_remainNumber->setFont(numberFont);
    // Baseline alignment makes the 34 px number, the 15 px unit and the small label stand on one
    // line of text.
    remainRow->addWidget(m_remainNumber, 0, Qt::AlignBaseline);
    remainRow->addSpacing(4);
    m_remainUnit = new QLabel(figures);
    m_remainUnit->setObjectName(u"accountRemainUnit"_s);
    QFont unitFont(u"Gelasio"_s);
    unitFont.setPixelSize(15);
    m_remainUnit->setFont(unitFont);
    remainRow->addWidget(m_remainUnit, 0, Qt::AlignBaseline);
    remainRow->addSpacing(8);
    m_remainLabel = accountText(material::TextStyle::bodySmall, figures, u"accountRemainLabel"_s);
    remainRow->addWidget(m_remainLabel, 1, Qt::AlignBaseline);
    figureColumn->addLayout(remainRow);
    auto *bar = new AccountGradientBar(figures);
    // refresh casts this member back to AccountGradientBar without a check, so no other kind of
    // widget may be stored here.
    m_bar = bar;
    figureColumn->addWidget(bar);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    m_devices = new QWidget(figures);
    auto *devices = new QHBoxLayout(m_devices);
    devices->setContentsMargins(0, 0, 0, 0);
    devices->setSpacing(4);
    auto *deviceIcon = new material::IconView(material::Icons::fromCodePoint(0xEFBB), 13, m_devices);
    // Cast back to IconView in refresh, under the same condition as the bar.
    m_devicesIcon = deviceIcon;
    devices->addWidget(deviceIcon);
    m_devicesText = accountText(material::TextStyle::bodySmall, m_devices, u"accountDevices"_s);
    devices->addWidget(m_devicesText, 1);
    bottom->addWidget(m_devices, 1);
    m_used = accountText(material::TextStyle::bodySmall, figures, u"accountUsed"_s);
    bottom->addWidget(m_used, 0, Qt::AlignRight);
    figureColumn->addLayout(bottom);
    m_body->addWidget(figures);
    column->addWidget(m_body);

    CommonCardOptions options;
    options.padding = baseInfoEdgeInsets();
    options.onPressed = guardedSlot(this, &MelvoraAccount::openUserCenter);
    auto *card = new CommonCard(content, options, this);
    fillWith(this, card);
    setFixedHeight(static_cast<int>(std::lround(getWidgetHeight(2))));
    // Its redraws stay inside the card.
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    connect(&m_kit.auth, &MelvoraAuthNotifier::stateChanged, this, [this](const MelvoraAuthState &) { refresh(); });
    // A new avatar goes straight to the image; the rest of the card does not depend on it.
    if (m_kit.avatar)
        connect(m_kit.avatar, &MelvoraAvatarNotifier::idChanged, m_avatar, &MelvoraAvatarImage::setAvatarId);
    if (m_kit.subscriptionImport)
        connect(m_kit.subscriptionImport, &MelvoraSubscriptionImport::importingChanged, this,
            [this](bool) { refreshUpdatePill(); });
    connect(&material::Theme::instance(), &material::Theme::changed, this, [this] { refresh(); });
    // A change in the profiles can change which one belongs to the service. The listener is moved
    // to the new profile first, then the pill is redrawn from it.
    m_profiles = m_kit.container.listen(profilesProvider, this, [this](const auto &) {
        watchServiceProfile();
        refreshUpdatePill();
    });
    watchServiceProfile();
    refresh();
}

MelvoraAccount::~MelvoraAccount() = default;

// Recomputes the figures and rewrites each text and colour, so it can run at any time and does not
// depend on what was shown before.
void MelvoraAccount::refresh()
{
    const AppLocalizations texts = AppLocalizations::current();
    const material::Theme &theme = material::Theme::instance();
    const MelvoraAccountFigures figures
        = MelvoraAccountFigures::of(m_kit.auth.state(), m_kit.clock.now().toMSecsSinceEpoch(), texts);
    const QColor red = QColor::fromRgba(MelvoraAccountFigures::warningColor);
    // The accent colours the plan chip, the buy pill and the data left, so a warning turns them
    // red together. The update pill keeps the primary colour.
    const QColor accent = figures.warning() ? red : theme.color(&material::ColorScheme::primary);
    const QColor muted = accountMuted();

    m_title->setText(figures.title);
    m_planChip->setVisible(!figures.planName.isEmpty());
    m_planChip->setText(figures.planName);
    QColor chipTint = accent;
    chipTint.setAlphaF(0.16);
    m_planChip->setColors(chipTint, accent);
    // The expiry line turns red just for an expired plan, whereas the label beside the data left
    // follows the wider warning state.
    m_expiry->setStyleSheet(accountCss(figures.expired ? red : muted));
    m_expiryText->setText(figures.expiryText);
    m_buyPill->setText(texts.mvBuyRenewShort());
    m_buyPill->setColor(accent);

    m_body->setCurrentIndex(figures.hasUser ? 1 : 0);
    m_bodyLine->setText(figures.body);
    m_bodyLine->setStyleSheet(accountCss(muted));
    m_remainNumber->setText(figures.remainNumber);
    m_remainNumber->setStyleSheet(accountCss(accent));
    m_remainUnit->setText(figures.remainUnit);
    m_remainUnit->setStyleSheet(accountCss(accent));
    m_remainLabel->setText(figures.remainLabel);
    m_remainLabel->setStyleSheet(accountCss(figures.warning() ? red : muted));
    static_cast<AccountGradientBar *>(m_bar)->set(figures.ratio, figures.warning());
    m_devices->setVisible(!figures.devicesText.isEmpty());
    m_devicesText->setText(figures.devicesText);
    const QColor deviceColor = figures.deviceLimitReached ? red : muted;
    m_devicesText->setStyleSheet(accountCss(deviceColor));
    static_cast<material::IconView *>(m_devicesIcon)->setColor(deviceColor);
    m_used->setText(figures.usedText);
    m_used->setStyleSheet(accountCss(muted));
    setProperty("warning", figures.warning());
    // The update pill has a language-dependent text and a theme colour too, and its new width
    // requires the pills to be laid out again.
    refreshUpdatePill();
}

std::optional<Profile> MelvoraAccount::serviceProfile() const
{
    // The local copy keeps the session alive during the lookup. Without a session there is no
    // service profile, which callers treat as not updating.
    const std::shared_ptr<SidebarServices> session = m_kit.session;
    if (!session)
        return std::nullopt;
    return melvoraServiceProfile(*session, m_kit.container);
}

// Assigning the member replaces the listener for the earlier profile. Without a profile an empty
// subscription takes its place.
void MelvoraAccount::watchServiceProfile()
{
    const std::optional<Profile> profile = serviceProfile();
    m_updating = profile ? m_kit.container.listen(isUpdatingProvider(ProfileExtension::updatingKey(*profile)), this,
                     [this](bool) { refreshUpdatePill(); })
                         : StateSubscription();
}

void MelvoraAccount::refreshUpdatePill()
{
    const AppLocalizations texts = AppLocalizations::current();
    const std::optional<Profile> profile = serviceProfile();
    // An import counts as busy even when there is no service profile yet, since no updating flag
    // can be read for it then.
    const bool importing = m_kit.subscriptionImport && m_kit.subscriptionImport->importing();
    const bool busy
        = importing || (profile && m_kit.container.read(isUpdatingProvider(ProfileExtension::updatingKey(*profile))));
    m_updatePill->setColor(material::Theme::instance().color(&material::ColorScheme::primary));
    m_updatePill->setText(busy ? texts.mvUpdating() : texts.mvUpdateSubShort());
    m_updatePill->setBusy(busy);
    // Comes after the text and the busy state are set, because the stacked layout measures the
    // size hints, which depend on both.
    layoutPills();
}

void MelvoraAccount::layoutPills()
{
    // The card's width less its padding: the top row itself is laid out
    // only after the card's resize.
    const QMarginsF padding = baseInfoEdgeInsets();
    const bool wide = pillsSideBySide(width() - padding.left() - padding.right(), NumExt::textScaleFactor());
    // Both the available width and the text scale decide, so larger text can stack the pills at a
    // width that otherwise holds them side by side.
    m_pillsStacked = !wide;
    m_pills->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_pills->setSpacing(wide ? 6 : 4);
    if (wide) {
        // Clears the minimum left by an earlier stacked layout; otherwise the narrower pill would
        // keep the width of the wider one.
        m_buyPill->setMinimumWidth(0);
        m_updatePill->setMinimumWidth(0);
    } else {
        // Stacked pills get one common width: hints of 70 and 86 make both at least 86.
        const int widest = std::max(m_buyPill->sizeHint().width(), m_updatePill->sizeHint().width());
        m_buyPill->setMinimumWidth(widest);
        m_updatePill->setMinimumWidth(widest);
    }
}

void MelvoraAccount::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPills();
}

void MelvoraAccount::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

void MelvoraAccount::openUserCenter()
{
    // The width of the whole window decides, not that of the card, between a page of its own and
    // the overlay, which is opened through the container.
    const int width = window() ? window()->width() : 0;
    if (opensAsPage(width)) {
        melvoraOpen<MelvoraUserCenterPage>(m_kit, this);
        return;
    }
    m_kit.container.notifier(contentOverlayProvider).open(ContentOverlay::userCenter);
}

// Runs the update as a coroutine that may outlast the card. The local session pointer keeps the
// services alive until the end, and the card is touched after the wait only if it still exists.
QCoro::Task<> MelvoraAccount::updateSubscription()
{
    const QPointer<MelvoraAccount> self(this);
    const std::shared_ptr<SidebarServices> session = m_kit.session;
    if (!session)
        co_return;
    // Set by hand right away, so a second click is refused even before the profile's updating flag
    // changes.
    m_updatePill->setBusy(true);
    auto updating = updateMelvoraSubscription(session, serviceProfile());
    const bool updated = co_await std::move(updating);
    if (self)
        self->refreshUpdatePill();
    // The result is reported even if the card has gone, in which case the last argument is null.
    tellMelvoraSubscriptionUpdate(*session, updated, self.data());
    if (self)
        emit self->updateFinished();
}
