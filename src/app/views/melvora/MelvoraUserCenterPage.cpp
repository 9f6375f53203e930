/*
 * Builds the account page once in its constructor and then only changes label texts. One refresh()
 * redraws them from the shared sign-in state and the stored balance, both at construction and
 * whenever that state changes. The balance comes from a separate request that stores its result
 * and calls refresh() again. The action rows open other pages or start coroutines that ask for
 * confirmation, call the service and report with a toast. Such work can outlive the page, so each
 * coroutine takes a QPointer to the page before its first await and tests it before touching a
 * member or widget.
 */
#include "views/melvora/MelvoraUserCenterPage.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>
#include <memory>

#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/IconView.h"
#include "controls/ListTile.h"
#include "controls/TextField.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/SidebarServices.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraAvatar.h"
#include "overlays/Dialog.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraAvatarViews.h"
#include "views/melvora/MelvoraInvitePage.h"
#include "views/melvora/MelvoraOrdersPage.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraShopPage.h"
#include "views/melvora/MelvoraUi.h"
#include "widgets/ScrollColumn.h"

using namespace Qt::StringLiterals;

namespace
{
    // Changes only the weight: the font is copied from the label, so its family and size stay as
    // the text style set them.
    void centreBold(QWidget *label)
    {
        QFont font = label->font();
        font.setWeight(QFont::Bold);
        label->setFont(font);
    }

    material::TextField *centrePasswordField(const QString &label, const QString &name, QWidget *parent)
    {
        auto *field = new material::TextField(parent);
        field->setObjectName(name);
        field->setLabel(label);
        field->setPasswordMode(true);
        return field;
    }
}

// Order matters here: refresh() dereferences the labels and the three fitted values without null
// checks, so the profile card and every miniCard() call must come before it.
MelvoraUserCenterPage::MelvoraUserCenterPage(MelvoraServiceKit &kit, QWidget *parent)
    : QWidget(parent)
    , m_kit(kit)
{
    const AppLocalizations texts = AppLocalizations::current();
    QVBoxLayout *layout = melPageColumn(this, u"melvoraUserCenterPage"_s);
    layout->addWidget(melAppBar(texts.mvUserCenter(), {}, this));

    const ScrollColumn page = scrollColumn(QMargins(16, 16, 16, 32), 0, this);
    page.scroll->setObjectName(u"userCenterList"_s);
    QWidget *list = page.content;
    QVBoxLayout *column = page.column;

    // The profile card.
    auto *profile = new material::Card(material::CardVariant::filled, list);
    profile->setObjectName(u"userCenterProfileCard"_s);
    // The colour is looked up inside the resolver, so each call reads the theme as it is at that
    // moment instead of a colour stored at construction.
    profile->setStyleResolver([](const material::CardState &) {
        material::CardStyle style;
        style.container = material::Theme::instance().color(&material::ColorScheme::primary, 0.08);
        return style;
    });
    auto *profileRow = new QHBoxLayout(profile);
    profileRow->setContentsMargins(20, 20, 20, 20);
    profileRow->setSpacing(16);
    // The kit may come without an avatar notifier; the page then shows the default avatar and
    // makes no connection for later changes.
    m_avatar = new MelvoraAvatarImage(
        m_kit.avatar ? m_kit.avatar->id() : QString::fromLatin1(MelvoraAvatarNotifier::defaultId), 52, profile);
    profileRow->addWidget(m_avatar);
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    m_email = melText(QString(), material::TextStyle::titleMedium, profile);
    m_email->setObjectName(u"userCenterEmail"_s);
    centreBold(m_email);
    // Bold is set before the fitter is attached, so it measures with the final font. From here on
    // the address is set through m_emailText, which keeps the uncut text; writing to the label
    // directly would bypass it.
    m_emailText = new MelvoraOneLineEllipsis(m_email);
    names->addWidget(m_email);
    m_plan = melText(QString(), material::TextStyle::bodySmall, profile);
    m_plan->setObjectName(u"userCenterPlan"_s);
    names->addWidget(m_plan);
    profileRow->addLayout(names, 1);
    column->addWidget(profile);
    column->addSpacing(16);

    auto *figures = new QHBoxLayout;
    figures->setSpacing(10);
    // Equal stretch factors share the width: in a 320 px row the two gaps of 10 leave 300, so 100
    // for each card as long as none has a larger minimum width.
    figures->addWidget(miniCard(0xE850, texts.mvAccountBalance(), u"userCenterBalance"_s, list), 1);
    figures->addWidget(miniCard(0xE1AF, texts.mvRemainingData(), u"userCenterData"_s, list), 1);
    figures->addWidget(miniCard(0xE878, texts.mvExpiryDate(), u"userCenterExpiry"_s, list), 1);
    column->addLayout(figures);
    column->addSpacing(22);

    // A 1 px line centred in a 28 px gap, used between the groups of rows. The pointers are
    // captured by value and the lambda is only called within this constructor.
    const auto divider = [list, column] {
        auto *gap = new QWidget(list);
        gap->setFixedHeight(28);
        auto *gapLayout = new QVBoxLayout(gap);
        gapLayout->setContentsMargins(0, 0, 0, 0);
        auto *line = new QWidget(gap);
        line->setFixedHeight(1);
        line->setStyleSheet(u"background: %1;"_s.arg(
            material::Theme::instance().color(&material::ColorScheme::outlineVariant).name(QColor::HexArgb)));
        gapLayout->addWidget(line, 0, Qt::AlignVCenter);
        column->addWidget(gap);
    };
    column->addWidget(actionRow(0xE8B3, texts.mvClassicRestoreTraffic(), u"userCenterRestoreData"_s, false, list));
    column->addWidget(actionRow(0xE8CC, texts.mvBuyOrRenewPlan(), u"userCenterBuyPlan"_s, false, list));
    column->addWidget(actionRow(0xEF6E, texts.mvMyOrders(), u"userCenterOrders"_s, false, list));
    column->addWidget(actionRow(0xE8F6, texts.mvReferralRewards(), u"userCenterReferral"_s, false, list));
    divider();
    column->addWidget(actionRow(0xE627, texts.mvResetSubscription(), u"userCenterResetSubscription"_s, false, list));
    column->addWidget(actionRow(0xE897, texts.mvChangePassword(), u"userCenterChangePassword"_s, false, list));
    divider();
    column->addWidget(actionRow(0xE9BA, texts.mvSignOut(), u"userCenterSignOut"_s, true, list));
    // Takes up spare height, so the rows stay together at the top when the window is taller than
    // the list.
    column->addStretch();
    layout->addWidget(page.scroll, 1);

    // The signal's argument is ignored because refresh() reads the state from the kit itself. With
    // the page as context, the connection ends when the page is destroyed.
    connect(&m_kit.auth, &MelvoraAuthNotifier::stateChanged, this, [this](const MelvoraAuthState &) { refresh(); });
    if (m_kit.avatar)
        connect(m_kit.avatar, &MelvoraAvatarNotifier::idChanged, m_avatar, &MelvoraAvatarImage::setAvatarId);
    refresh();
    // The page is drawn before this request answers, so the balance card shows a dash until then.
    // A context that goes away drops the continuation but does not stop the coroutine, which is
    // why loadBalance() checks for the page itself.
    QCoro::connect(loadBalance(), this, [] {});
}

MelvoraUserCenterPage::~MelvoraUserCenterPage() = default;

// Converts in the local time zone, so the same moment can give different days: 1735689600 is
// 2025-01-01 in UTC but 2024-12-31 in New York.
QString MelvoraUserCenterPage::expiryText(const std::optional<qint64> &expiredAt)
{
    if (!expiredAt || *expiredAt == 0)
        return AppLocalizations::current().mvNoExpiry();
    return QDateTime::fromSecsSinceEpoch(*expiredAt).toString(u"yyyy-MM-dd"_s);
}

// Length is tested before equality, so a short password with a wrong confirmation reports the
// length. size() counts UTF-16 units: 7 letters are refused, 8 spaces pass, and a character
// outside the basic plane counts as two.
std::optional<QString> MelvoraUserCenterPage::passwordRefusal(const QString &password, const QString &confirmation)
{
    const AppLocalizations texts = AppLocalizations::current();
    if (password.size() < 8)
        return texts.mvNewPasswordTooShort();
    if (confirmation != password)
        return texts.mvPasswordsDoNotMatch();
    return std::nullopt;
}

// Builds one figure card and also stores its fitted value label in the member that refresh()
// writes to. The object name decides which member that is, so the names passed by the constructor
// and those compared below must stay the same.
QWidget *MelvoraUserCenterPage::miniCard(char32_t icon, const QString &label, const QString &name, QWidget *parent)
{
    auto *card = new material::Card(material::CardVariant::filled, parent);
    card->setObjectName(name);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 16, 12, 16);
    column->setSpacing(0);
    auto *iconView = new material::IconView(static_cast<material::Icon>(icon), 20, card);
    iconView->setColorRole(&material::ColorScheme::primary);
    column->addWidget(iconView, 0, Qt::AlignLeft);
    column->addSpacing(10);
    auto *value = melText(u"—"_s, material::TextStyle::titleMedium, card);
    // The value label's name is derived from the card's, for example "userCenterBalanceValue".
    value->setObjectName(name + u"Value"_s);
    centreBold(value);
    // A long figure is drawn smaller rather than cut or widening the card.
    auto *fitted = new MelvoraScaleDown(value);
    fitted->setText(u"—"_s);
    column->addWidget(value);
    column->addSpacing(2);
    column->addWidget(melText(label, material::TextStyle::labelSmall, card));
    // Any name other than the first two lands in the expiry member, so a fourth card needs its own
    // branch or it would take over that pointer.
    if (name == u"userCenterBalance"_s)
        m_balanceValue = fitted;
    else if (name == u"userCenterData"_s)
        m_dataValue = fitted;
    else
        m_expiryValue = fitted;
    return card;
}

// Builds one clickable row whose object name also selects its action. `danger` changes only the
// icon's colour role, not what a click does.
QWidget *MelvoraUserCenterPage::actionRow(
    char32_t icon, const QString &label, const QString &name, bool danger, QWidget *parent)
{
    auto *row = new material::ListTile(label, QString(), parent);
    row->setObjectName(name);
    auto *leading = new material::IconView(static_cast<material::Icon>(icon), 24, row);
    leading->setColorRole(danger ? &material::ColorScheme::error : &material::ColorScheme::primary);
    row->setLeadingWidget(leading);
    row->setTrailingIcon(static_cast<material::Icon>(0xE5CC));
    row->setClickable(true);
    // The last branch has no name test: a row whose name is not listed above it starts the
    // sign-out. Give a new row its branch before that one.
    connect(row, &QAbstractButton::clicked, this, [this, name] {
        if (name == u"userCenterRestoreData"_s)
            MelvoraShopPage::openTrafficOptions(m_kit, this);
        else if (name == u"userCenterBuyPlan"_s)
            MelvoraShopPage::open(m_kit, this);
        else if (name == u"userCenterOrders"_s)
            melvoraOpen<MelvoraOrdersPage>(m_kit, this);
        else if (name == u"userCenterReferral"_s)
            melvoraOpen<MelvoraInvitePage>(m_kit, this);
        else if (name == u"userCenterResetSubscription"_s)
            QCoro::connect(resetSubscription(), this, [] {});
        else if (name == u"userCenterChangePassword"_s)
            QCoro::connect(changePassword(), this, [] {});
        else
            QCoro::connect(signOut(), this, [] {});
    });
    return row;
}

// Can be called at any time after construction, as it only reads the current state and sets texts.
// Without a user, the plan line shows the no-plan text, and the data and expiry cards show a dash.
void MelvoraUserCenterPage::refresh()
{
    const AppLocalizations texts = AppLocalizations::current();
    const std::optional<MelvoraUser> &user = m_kit.auth.state().user;
    // A user whose email is missing or empty gets the same text as no user at all.
    m_emailText->setText(user && user->email && !user->email->isEmpty() ? *user->email : texts.mvNotSignedIn());
    const QString planName = user ? user->planName.value_or(QString()) : QString();
    m_plan->setText(planName.isEmpty() ? texts.mvNoPlan() : texts.mvCurrentPlanWith(planName));
    m_plan->setStyleSheet(u"color: %1;"_s.arg(
        material::Theme::instance().color(&material::ColorScheme::onSurfaceVariant, 0.8).name(QColor::HexArgb)));
    // Tests whether a balance is present, not its value: 0 cents shows as "¥0.00", 1250 as
    // "¥12.50", and only an absent balance as a dash.
    m_balanceValue->setText(m_balance ? melvoraMoney(*m_balance) : u"—"_s);
    m_dataValue->setText(user ? melvoraByteSize(user->remain()) : u"—"_s);
    m_expiryValue->setText(user ? expiryText(user->expiredAt) : u"—"_s);
}

// Ends without a signal when there is no token or the page has gone. Otherwise balanceLoaded() is
// emitted even if the service gave no balance, so listeners must check balanceCents() for a value.
QCoro::Task<> MelvoraUserCenterPage::loadBalance()
{
    const QPointer<MelvoraUserCenterPage> self(this);
    const std::optional<QString> token = m_kit.auth.state().token;
    if (!token || token->isEmpty())
        co_return;
    auto fetching = m_kit.api.fetchBalanceCents(*token);
    const std::optional<qint64> balance = co_await std::move(fetching);
    if (!self)
        co_return;
    // Stored before refresh(), which reads the member. An empty result replaces an earlier balance
    // and brings the dash back.
    m_balance = balance;
    refresh();
    emit balanceLoaded();
}

// Collects three passwords in a dialog, checks the new one locally and only then sends the change.
// actionFinished() follows a local refusal or the service's answer; declining the dialog or having
// no token ends without it.
QCoro::Task<> MelvoraUserCenterPage::changePassword()
{
    const QPointer<MelvoraUserCenterPage> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto *fields = new QWidget;
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *current = centrePasswordField(texts.mvCurrentPassword(), u"currentPasswordField"_s, fields);
    auto *fresh = centrePasswordField(texts.mvNewPasswordMin8(), u"newPasswordField"_s, fields);
    auto *confirmation = centrePasswordField(texts.mvConfirmNewPassword(), u"confirmPasswordField"_s, fields);
    column->addWidget(current);
    column->addWidget(fresh);
    column->addWidget(confirmation);
    // The texts are read as the dialog closes; its fields go with it.
    auto typed = std::make_shared<std::array<QString, 3>>();
    int index = 0;
    // Slot order is current, new, confirmation, and must match the names unpacked from the array
    // below. Each lambda copies its index, since `index` moves on. A field never typed in leaves
    // its slot an empty string.
    for (material::TextField *field : { current, fresh, confirmation }) {
        connect(field, &material::TextField::textChanged, fields,
            [typed, index](const QString &text) { (*typed)[index] = text; });
        ++index;
    }
    auto confirming = melConfirm(window(),
        { .name = u"changePasswordDialog"_s,
            .title = texts.mvChangePassword(),
            .content = fields,
            .cancel = texts.mvCancel(),
            .cancelName = u"changePasswordCancelButton"_s,
            .confirm = texts.mvConfirmChange(),
            .confirmName = u"changePasswordConfirmButton"_s });
    const bool accepted = co_await std::move(confirming);
    if (!self || !accepted)
        co_return;
    // These are references into the shared array. `typed` lives in the coroutine's frame, so they
    // stay valid across the await that sends them.
    const auto &[oldPassword, newPassword, confirmed] = *typed;
    if (const std::optional<QString> refusal = passwordRefusal(newPassword, confirmed)) {
        melvoraToast(self.data(), *refusal);
        emit actionFinished();
        co_return;
    }
    // The token is read after the dialog closed, so a sign-out while it was open ends the work
    // here instead of using an old token.
    const std::optional<QString> token = m_kit.auth.state().token;
    if (!token || token->isEmpty())
        co_return;
    auto changing = m_kit.api.changePassword(*token, oldPassword, newPassword);
    const MelvoraActionResult result = co_await std::move(changing);
    if (!self)
        co_return;
    melvoraToast(self.data(), result.message);
    emit actionFinished();
}

// Confirms, resets, imports the new subscription if the reset succeeded, and reports last. The
// page is tested only after the import, so closing it during the request does not skip that step.
QCoro::Task<> MelvoraUserCenterPage::resetSubscription()
{
    const QPointer<MelvoraUserCenterPage> self(this);
    // The kit outlives the page: the import below runs even when the page
    // has gone meanwhile.
    MelvoraServiceKit &kit = m_kit;
    const AppLocalizations texts = AppLocalizations::current();
    // The callback holds the api's address taken from the kit, not the page, so it does not depend
    // on `this`.
    auto resetting = melConfirmedCall<MelvoraActionResult>(this, kit.auth,
        { .name = u"resetSubscriptionDialog"_s,
            .title = texts.mvResetSubscription(),
            .text = texts.mvResetSubscriptionConfirm(),
            .cancel = texts.mvCancel(),
            .confirm = texts.mvReset(),
            .confirmName = u"resetSubscriptionConfirmButton"_s },
        [api = &kit.api](QString token) { return api->resetSecurity(std::move(token)); });
    const std::optional<MelvoraActionResult> result = co_await std::move(resetting);
    // Empty when the dialog was declined, the page went before the call, or there was no token; no
    // toast or signal follows.
    if (!result)
        co_return;
    if (result->ok && kit.importSubscription) {
        // The new link replaces the service profile; how that went is the
        // import's own business.
        auto importing = kit.importSubscription();
        const bool imported = co_await std::move(importing);
        Q_UNUSED(imported);
    }
    if (!self)
        co_return;
    // Shows the reset's own message, after the import has ended; a failed import does not change
    // it.
    melvoraToast(self.data(), result->message);
    emit actionFinished();
}

// Once confirmed, the sign-out runs even if the page has gone, because it needs only `session`.
// The page is left only when the sign-out reports true; otherwise it stays open.
QCoro::Task<> MelvoraUserCenterPage::signOut()
{
    const QPointer<MelvoraUserCenterPage> self(this);
    // A copy of the shared pointer keeps the services alive across both awaits, whatever happens
    // to the page.
    const std::shared_ptr<SidebarServices> session = m_kit.session;
    if (!session)
        co_return;
    const AppLocalizations texts = AppLocalizations::current();
    auto confirming = melConfirm(window(),
        { .name = u"userCenterSignOutDialog"_s,
            .title = texts.mvSignOut(),
            .text = texts.mvSignOutConfirm(),
            .cancel = texts.mvCancel(),
            .confirm = texts.mvExit(),
            .confirmName = u"userCenterSignOutConfirmButton"_s });
    const bool accepted = co_await std::move(confirming);
    if (!accepted)
        co_return;
    auto signingOut = session->signOutClearingProfiles();
    const bool cleared = co_await std::move(signingOut);
    if (cleared && self)
        melvoraBack(self.data());
}
