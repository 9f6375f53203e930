/*
 * Shows the referral page: commission figures, the user's code and link, and the dialogs that
 * transfer commission to the balance or request a payout. load() waits for fetch(), which gathers
 * the data, balance and configuration, then stores the answer in m_data and m_config, from which
 * render() rebuilds the whole list. transfer() and withdraw() ask in a dialog, check what was
 * entered and send it through act(), which reloads after a success. These coroutines and fetch()
 * hold a QPointer to the page and test it after waiting, because the page can be destroyed
 * meanwhile. Amounts are whole cents throughout.
 */
#include "views/melvora/MelvoraInvitePage.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>
#include <memory>

#include "common/Constant.h"
#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/IconButton.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextField.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAccountPages.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "overlays/Dialog.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"
#include "widgets/LayoutClear.h"

using namespace Qt::StringLiterals;

namespace
{
    material::TextLabel *inviteText(
        const QString &text, material::TextStyle style, QWidget *parent, const QString &name = {}, bool bold = false)
    {
        return melText(
            text, style, parent, { .name = name, .wrap = true, .weight = bold ? QFont::Bold : QFont::Normal });
    }

    material::Card *inviteCard(QWidget *parent, const QString &name)
    {
        auto *card = new material::Card(material::CardVariant::filled, parent);
        card->setObjectName(name);
        return card;
    }

    /// The fields of a commission dialog, under a line with what is available.
    struct CommissionForm
    {
        QWidget *content = nullptr;
        QVBoxLayout *column = nullptr;
    };

    // The content widget has no parent yet; the caller hands it to melConfirm(). Both pointers are
    // returned because callers add their fields to the column and use the content as parent and as
    // connection context.
    CommissionForm commissionForm(qint64 availableCents, const AppLocalizations &texts)
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(inviteText(
            texts.mvAvailableCommissionWith(melvoraMoney(availableCents)), material::TextStyle::bodyMedium, content));
        return { content, column };
    }
}

MelvoraInvitePage::MelvoraInvitePage(MelvoraServiceKit &kit, QWidget *parent)
    : MelvoraLoadedPage(
        kit, u"melvoraInvitePage"_s, AppLocalizations::current().mvReferralRewards(), u"inviteRefreshButton"_s, parent)
{
    // The list is added before start(), since render() puts everything it builds into
    // listLayout().
    addList(u"inviteList"_s, { 16, 16, 16, 32 }, 12);

    start();
}

MelvoraInvitePage::~MelvoraInvitePage() = default;

QString MelvoraInvitePage::referralLink() const
{
    // Without data or without a code, no code is passed on. render() shows a dash for an empty
    // link and disables its copy button.
    return melvoraReferralLink(melvoraInviteBase(), m_data ? m_data->firstCode() : std::nullopt);
}

QCoro::Task<> MelvoraInvitePage::load()
{
    // No answer at all leaves m_data and m_config as they were. An answer without data is
    // different: it overwrites m_data, so render() shows the error in place of the earlier
    // figures.
    auto loading = run<InviteAnswer>([this](const QString &token) { return fetch(token); });
    std::optional<InviteAnswer> answer = co_await std::move(loading);
    if (!answer)
        co_return;
    m_data = std::move(answer->data);
    m_config = std::move(answer->config);
    finish(m_data ? std::nullopt : std::optional(AppLocalizations::current().mvLoadFailedPullToRetry()));
}

// The token is taken by value so that the coroutine keeps its own copy across the waits; the
// lambda in load() only has a reference to pass.
QCoro::Task<MelvoraInvitePage::InviteAnswer> MelvoraInvitePage::fetch(QString token)
{
    // Tested after the waits and before m_kit is used again, because m_kit is reached through the
    // page.
    const QPointer<MelvoraInvitePage> self(this);
    auto fetching = m_kit.api.fetchInviteData(token);
    std::optional<MelvoraInviteData> data = co_await std::move(fetching);
    if (!self)
        co_return InviteAnswer {};
    // The new code is only seen by fetching again, so the second answer replaces the first. If
    // that fetch fails, the data is empty and the load counts as failed; if generating fails, the
    // first answer is kept and the page shows a dash for the code.
    if (data && !data->firstCode()) {
        // A user without a code gets one, once per load.
        auto generating = m_kit.api.generateInviteCode(token);
        const bool generated = co_await std::move(generating);
        if (!self)
            co_return InviteAnswer {};
        if (generated) {
            auto refetching = m_kit.api.fetchInviteData(token);
            data = co_await std::move(refetching);
            if (!self)
                co_return InviteAnswer {};
        }
    }
    // A QCoro task starts running when it is called, so both requests are under way before the
    // first wait. The page is not touched between the two waits, so one test after them is enough.
    auto balancing = m_kit.api.fetchCommissionBalanceCents(token);
    auto configuring = m_kit.api.fetchCommConfig(token);
    const std::optional<qint64> balance = co_await std::move(balancing);
    const std::optional<MelvoraCommConfig> config = co_await std::move(configuring);
    if (!self)
        co_return InviteAnswer {};
    // A missing balance or configuration does not fail the load, because load() judges by the data
    // alone. Without data the balance has nothing to go into and is dropped.
    if (data)
        data = data->withAvailable(balance);
    co_return InviteAnswer { std::move(data), config };
}

void MelvoraInvitePage::render()
{
    // While the ring shows, the list is left as it is. Past this point it is rebuilt from nothing,
    // so no widget pointer from an earlier render() may be kept.
    if (showsRing())
        return;
    clearLayoutLater(listLayout());
    stack()->setCurrentIndex(1);
    const AppLocalizations texts = AppLocalizations::current();
    // The error takes over the page only when there is no data. With neither error nor data, the
    // code below shows zeros and dashes.
    if (error() && !m_data) {
        listLayout()->addSpacing(48);
        auto *errorLabel = inviteText(*error(), material::TextStyle::bodyLarge, listContent(), u"inviteError"_s);
        errorLabel->setAlignment(Qt::AlignCenter);
        listLayout()->addWidget(errorLabel);
        listLayout()->addSpacing(48);
        listLayout()->addStretch();
        return;
    }
    const qint64 availableCents = available();
    const qint64 pending = m_data ? m_data->pendingCommissionCents : 0;
    const qint64 invited = m_data ? m_data->invitedCount : 0;

    auto *figures = new QHBoxLayout;
    figures->setSpacing(10);
    auto *availableCard = inviteCard(listContent(), u"inviteAvailableCard"_s);
    auto *availableColumn = new QVBoxLayout(availableCard);
    availableColumn->setContentsMargins(16, 16, 16, 16);
    availableColumn->addWidget(inviteText(
        melvoraMoney(availableCents), material::TextStyle::titleLarge, availableCard, u"inviteAvailableValue"_s, true));
    availableColumn->addWidget(
        inviteText(texts.mvAvailableCommission(), material::TextStyle::labelSmall, availableCard));
    // The pending line appears only for a positive amount; missing data counts as 0 and leaves it
    // out.
    if (pending > 0)
        availableColumn->addWidget(inviteText(texts.mvPendingCommissionWith(melvoraMoney(pending)),
            material::TextStyle::labelSmall, availableCard, u"invitePending"_s));
    figures->addWidget(availableCard, 1);
    auto *invitedCard = inviteCard(listContent(), u"inviteInvitedCard"_s);
    auto *invitedColumn = new QVBoxLayout(invitedCard);
    invitedColumn->setContentsMargins(16, 16, 16, 16);
    invitedColumn->addWidget(inviteText(
        texts.mvNPeople(invited), material::TextStyle::titleLarge, invitedCard, u"inviteInvitedValue"_s, true));
    invitedColumn->addWidget(inviteText(texts.mvInvited(), material::TextStyle::labelSmall, invitedCard));
    figures->addWidget(invitedCard, 1);
    listLayout()->addLayout(figures);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *transferButton
        = new material::Button(texts.mvTransferToBalance(), material::ButtonVariant::filled, listContent());
    transferButton->setObjectName(u"inviteTransferButton"_s);
    // With nothing available both buttons are disabled, so the transfer dialog is never offered
    // for an amount of 0.
    transferButton->setEnabled(availableCents > 0);
    connect(transferButton, &QAbstractButton::clicked, this, [this] { QCoro::connect(transfer(), this, [] {}); });
    buttons->addWidget(transferButton, 1);
    auto *withdrawButton = new material::Button(texts.mvWithdraw(), material::ButtonVariant::outlined, listContent());
    withdrawButton->setObjectName(u"inviteWithdrawButton"_s);
    withdrawButton->setEnabled(availableCents > 0);
    connect(withdrawButton, &QAbstractButton::clicked, this, [this] { QCoro::connect(withdraw(), this, [] {}); });
    buttons->addWidget(withdrawButton, 1);
    listLayout()->addLayout(buttons);

    const std::optional<QString> code = m_data ? m_data->firstCode() : std::nullopt;
    listLayout()->addWidget(
        inviteText(texts.mvMyReferralCode(), material::TextStyle::titleSmall, listContent(), {}, true));
    auto *codeCard = inviteCard(listContent(), u"inviteCodeCard"_s);
    auto *codeRow = new QHBoxLayout(codeCard);
    codeRow->setContentsMargins(16, 12, 16, 12);
    auto *codeLabel
        = inviteText(code.value_or(u"—"_s), material::TextStyle::headlineSmall, codeCard, u"inviteCode"_s, true);
    // The spacing is set on a copy of the label's own font, which keeps the size and weight chosen
    // by inviteText().
    QFont codeFont = codeLabel->font();
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    codeLabel->setFont(codeFont);
    codeRow->addWidget(codeLabel, 1);
    if (code) {
        auto *copyCode = new material::Button(texts.mvCopy(), material::ButtonVariant::text, codeCard);
        copyCode->setObjectName(u"inviteCopyCodeButton"_s);
        // The code is captured by value, so the button copies what its card shows even if m_data
        // has changed since. The link button below does the same.
        connect(copyCode, &QAbstractButton::clicked, this,
            [this, code] { copy(*code, AppLocalizations::current().mvReferralCode()); });
        codeRow->addWidget(copyCode);
    }
    listLayout()->addWidget(codeCard);

    const QString link = referralLink();
    listLayout()->addWidget(
        inviteText(texts.mvReferralLink(), material::TextStyle::titleSmall, listContent(), {}, true));
    auto *linkCard = inviteCard(listContent(), u"inviteLinkCard"_s);
    auto *linkColumn = new QVBoxLayout(linkCard);
    linkColumn->setContentsMargins(16, 12, 16, 12);
    auto *linkLabel
        = inviteText(link.isEmpty() ? u"—"_s : link, material::TextStyle::bodyMedium, linkCard, u"inviteLink"_s);
    linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    linkColumn->addWidget(linkLabel);
    auto *copyLink = new material::Button(texts.mvCopyReferralLink(), material::ButtonVariant::tonal, linkCard);
    copyLink->setObjectName(u"inviteCopyLinkButton"_s);
    copyLink->setEnabled(!link.isEmpty());
    connect(copyLink, &QAbstractButton::clicked, this,
        [this, link] { copy(link, AppLocalizations::current().mvReferralLink()); });
    linkColumn->addWidget(copyLink);
    listLayout()->addWidget(linkCard);

    // Both m_data and m_config may be empty here and are passed on as they are. The lines returned
    // are joined into one wrapping label.
    auto *explanation = inviteText(melvoraInviteExplanation(m_data, m_config, texts).join(u'\n'),
        material::TextStyle::bodySmall, listContent(), u"inviteExplanation"_s);
    explanation->setColorRole(&material::ColorScheme::onSurfaceVariant);
    listLayout()->addWidget(explanation);
    listLayout()->addStretch();
}

void MelvoraInvitePage::copy(const QString &text, const QString &label)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    melvoraToast(this, AppLocalizations::current().mvCopiedSuffix(label));
}

QCoro::Task<> MelvoraInvitePage::transfer()
{
    // The dialog can outlive the page's own state, so the amount available is read once here and
    // used for the prefilled text and for the later check.
    const QPointer<MelvoraInvitePage> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    const qint64 availableCents = available();
    const auto [content, column] = commissionForm(availableCents, texts);
    auto *amount = new material::TextField(content);
    amount->setObjectName(u"transferAmountField"_s);
    amount->setLabel(texts.mvTransferAmountYuan());
    amount->setPlaceholderText(u"¥"_s);
    // Leaves out the first character of the money text, so the field starts without the sign that
    // its placeholder shows.
    const QString prefilled = melvoraMoney(availableCents).mid(1);
    amount->setText(prefilled);
    column->addWidget(amount);
    // Shared with the handler because the field is gone by the time the value is read. It starts
    // with the prefilled text, since setText() ran before the connection was made and an untouched
    // field sends no change.
    auto typed = std::make_shared<QString>(prefilled);
    connect(amount, &material::TextField::textChanged, content, [typed](const QString &text) { *typed = text; });
    auto confirming = melConfirm(window(),
        { .name = u"transferDialog"_s,
            .title = texts.mvTransferToBalance(),
            .content = content,
            .cancel = texts.mvCancel(),
            .confirm = texts.mvTransfer(),
            .confirmName = u"transferConfirmButton"_s });
    const bool accepted = co_await std::move(confirming);
    if (!self || !accepted)
        co_return;
    // The limit is the amount the dialog showed. With 1250 cents available, 1250 is accepted,
    // while 0 and 1251 are refused.
    const qint64 cents = melvoraTransferCents(*typed);
    if (cents <= 0 || cents > availableCents) {
        refuse(texts.mvInvalidAmount());
        co_return;
    }
    auto transferring
        = act([api = &m_kit.api, cents](QString token) { return api->transferCommission(std::move(token), cents); });
    co_await std::move(transferring);
}

QCoro::Task<> MelvoraInvitePage::withdraw()
{
    const QPointer<MelvoraInvitePage> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    const qint64 availableCents = available();
    // Reasons that rule out a payout are reported before the dialog opens, so nobody fills it in
    // for nothing.
    if (const std::optional<QString> refusal = melvoraWithdrawRefusal(m_config, availableCents, texts)) {
        refuse(*refusal);
        co_return;
    }
    // A copy, so that the steps after the dialog go by the methods it offered, even if a reload
    // has replaced m_config in the meantime.
    const QStringList methods = m_config ? m_config->withdrawMethods : QStringList();
    const auto [content, column] = commissionForm(availableCents, texts);
    // The rate counts as 0 when there is no data; the line is left out when no text comes back.
    if (const std::optional<QString> settlement
        = melvoraSettlementText(m_config, m_data ? m_data->commissionRatePercent : 0, texts))
        column->addWidget(inviteText(*settlement, material::TextStyle::bodySmall, content));
    // What was typed, kept as it changes: the fields go with the dialog.
    auto typed = std::make_shared<std::array<QString, 2>>();
    (*typed)[0] = methods.value(0);
    if (!methods.isEmpty()) {
        column->addWidget(inviteText(texts.mvWithdrawMethod(), material::TextStyle::labelMedium, content));
        auto *choice = new QComboBox(content);
        choice->setObjectName(u"withdrawMethodChoice"_s);
        choice->addItems(methods);
        // The combo box selects its first entry inside addItems(), before this connection exists.
        // Slot 0 was therefore preset with methods.value(0), which stands if the user never
        // changes the choice.
        connect(choice, &QComboBox::currentTextChanged, content, [typed](const QString &text) { (*typed)[0] = text; });
        column->addWidget(choice);
    } else {
        // Without configured methods the user types one. The preset from methods.value(0) is then
        // an empty string, so an untouched field is caught by the check further down.
        auto *method = new material::TextField(content);
        method->setObjectName(u"withdrawMethodField"_s);
        method->setLabel(texts.mvWithdrawMethod());
        connect(
            method, &material::TextField::textChanged, content, [typed](const QString &text) { (*typed)[0] = text; });
        column->addWidget(method);
    }
    auto *account = new material::TextField(content);
    account->setObjectName(u"withdrawAccountField"_s);
    account->setLabel(texts.mvPayoutAccount());
    connect(account, &material::TextField::textChanged, content, [typed](const QString &text) { (*typed)[1] = text; });
    column->addWidget(account);
    auto confirming = melConfirm(window(),
        { .name = u"withdrawDialog"_s,
            .title = texts.mvWithdrawRequest(),
            .content = content,
            .cancel = texts.mvCancel(),
            .confirm = texts.mvSubmit(),
            .confirmName = u"withdrawSubmitButton"_s });
    const bool accepted = co_await std::move(confirming);
    if (!self || !accepted)
        co_return;
    // Trimmed before the test, so an account made of spaces alone counts as empty.
    const QString payoutAccount = (*typed)[1].trimmed();
    if (payoutAccount.isEmpty()) {
        refuse(texts.mvEnterPayoutAccount());
        co_return;
    }
    const std::optional<QString> token = m_kit.auth.state().token;
    if (!token || token->isEmpty())
        co_return;
    // A method from the list is sent exactly as configured; only a typed one is trimmed.
    const QString method = methods.isEmpty() ? (*typed)[0].trimmed() : (*typed)[0];
    if (method.isEmpty()) {
        refuse(texts.mvWithdrawMethod());
        co_return;
    }
    // Captures the api pointer and copies of the values rather than the page, so the call itself
    // does not depend on the page.
    auto requesting = act([api = &m_kit.api, payoutAccount, method](
                              QString signedIn) { return api->withdraw(std::move(signedIn), payoutAccount, method); });
    co_await std::move(requesting);
}

// Emits actionFinished() as act() does after an answered call, so a listener hears of a refused
// attempt too. A cancelled dialog emits nothing.
void MelvoraInvitePage::refuse(const QString &text)
{
    melvoraToast(this, text);
    emit actionFinished();
}

// The callable is taken by value and so lives in this coroutine's frame, which keeps the account,
// method or amount it captured valid while the request runs.
QCoro::Task<> MelvoraInvitePage::act(std::function<QCoro::Task<MelvoraActionResult>(QString token)> call)
{
    const QPointer<MelvoraInvitePage> self(this);
    const std::optional<QString> token = m_kit.auth.state().token;
    if (!token || token->isEmpty())
        co_return;
    auto acting = call(*token);
    const MelvoraActionResult result = co_await std::move(acting);
    if (!self)
        co_return;
    // The service's message is shown for success and failure alike.
    melvoraToast(self.data(), result.message);
    // Only a success reloads the page. The reload is awaited before the signal, so listeners find
    // the new figures when it succeeded, and the page is tested again because it can go away
    // during that wait.
    if (result.ok) {
        auto loading = load();
        co_await std::move(loading);
    }
    if (self)
        emit self->actionFinished();
}
