/*
 * Takes an existing order from a fresh read to a finished payment, as a chain of coroutines.
 * present() settles completed, activating and closed orders at once; a pending one gets a method
 * sheet, whose tiles lead through payReviewCheckout() and payCheckout() to a MelvoraPayWait dialog
 * that polls the order. The session capture and guarded widget pointers travel down the chain by
 * value and are tested again after the waits, since a page can close or an account change
 * meanwhile. The service kit goes by reference and must outlive the whole run.
 */
#include "views/melvora/MelvoraPayment.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"
#include "melvora/MelvoraApi.h"
#include "overlays/BottomSheet.h"
#include "overlays/Dialog.h"
#include "views/melvora/MelvoraQrCode.h"

using namespace Qt::StringLiterals;

namespace
{
    // Binary units, although dataText() labels them GB and MB: 1 GB here is 1,073,741,824 bytes.
    constexpr qint64 gib = qint64(1) << 30;
    constexpr qint64 mib = qint64(1) << 20;

    material::TextLabel *payText(const QString &text, material::TextStyle style, QWidget *parent, bool bold = false)
    {
        return melText(text, style, parent, { .wrap = true, .weight = bold ? QFont::Bold : QFont::Normal });
    }

    /// Runs the paid action only while the caller is there and the session
    /// is the one the payment started with.
    QCoro::Task<> payVerifiedPaid(QPointer<QWidget> caller, MelvoraSessionCapture session, MelvoraPaidAction paid)
    {
        // Calling an empty std::function would throw, so the action itself is tested before the
        // session.
        if (!paid || !session.isCurrentFor(caller))
            co_return;
        auto running = paid();
        co_await std::move(running);
    }

    void payLaunch(MelvoraServiceKit &kit, const QUrl &url)
    {
        // The link test short-circuits: a URL that is no web link never reaches the opener and
        // ends in the same notice as a failed open.
        const bool opened = isMelvoraWebLink(url) && kit.links.open(url);
        if (!opened && kit.notify)
            kit.notify(AppLocalizations::current().mvOpenPaymentFailed());
    }

    // All parameters but the kit are copies, because they live in the coroutine frame across the
    // request, long after the caller's own variables are gone.
    QCoro::Task<> payCheckout(MelvoraServiceKit &kit, QPointer<material::BottomSheet> sheet, QPointer<QWidget> root,
        MelvoraSessionCapture session, QString tradeNo, qint64 methodId, MelvoraPaidAction paid)
    {
        if (!session.isCurrent())
            co_return;
        // The sheet goes before the request starts; from here on everything is shown over root,
        // the window, which does not depend on the sheet.
        if (sheet)
            sheet->dismiss();
        if (!root)
            co_return;
        const AppLocalizations texts = AppLocalizations::current();
        MelvoraCheckoutResult result;
        {
            // The braces end the progress object as soon as the answer is in, before a wait dialog
            // or a toast is shown.
            MelvoraBlockingProgress blocking(root, texts.mvStartingPaymentEllipsis());
            auto starting = kit.api.checkout(session.token(), tradeNo, methodId);
            result = co_await std::move(starting);
        }
        if (!session.isCurrentFor(root))
            co_return;
        // Begins as a pending order without link or code; the cases below add what their kind
        // needs.
        MelvoraPayWait::Start start { root, session, tradeNo, QString(), paid, 0, std::nullopt };
        switch (result.kind) {
        case MelvoraCheckoutKind::balance:
            // Nothing is left for the user to pay, so the dialog starts at status 1 and shows the
            // activation text without a code or an open button.
            start.initialStatus = 1;
            MelvoraPayWait::open(kit, std::move(start));
            break;
        case MelvoraCheckoutKind::url:
            // The browser is tried first, and the waiting dialog opens even if that failed: it
            // keeps the link, so its button can launch the page again.
            payLaunch(kit, QUrl(result.value));
            start.payUrl = result.value;
            if (session.isCurrentFor(root))
                MelvoraPayWait::open(kit, std::move(start));
            break;
        case MelvoraCheckoutKind::qrcode:
            start.payUrl = result.value;
            start.qrContent = result.value;
            MelvoraPayWait::open(kit, std::move(start));
            break;
        case MelvoraCheckoutKind::error:
            melvoraToast(root, result.value);
            break;
        }
    }

    // Shows what the purchase changes and goes on to payCheckout() only after a confirming answer.
    // An order without entitlements has nothing to review and goes there directly. A missing
    // method means the zero-total tile and is sent as method id 0.
    QCoro::Task<> payReviewCheckout(MelvoraServiceKit &kit, QPointer<material::BottomSheet> sheet,
        QPointer<QWidget> root, MelvoraSessionCapture session, MelvoraOrder order,
        std::optional<MelvoraPayMethod> method, MelvoraPaidAction paid)
    {
        if (!session.isCurrent())
            co_return;
        const qint64 methodId = method ? method->id : 0;
        if (!order.entitlements) {
            auto going = payCheckout(kit, sheet, root, session, order.tradeNo, methodId, paid);
            co_await std::move(going);
            co_return;
        }
        const AppLocalizations texts = AppLocalizations::current();
        if (!root)
            co_return;
        // No method means a fee of 0, whereas a method whose feeFor() returns nothing ends the
        // review, because the total below could not be stated.
        const std::optional<qint64> fee = method ? method->feeFor(order.totalAmount) : std::optional<qint64>(0);
        if (!fee) {
            melvoraToast(root, texts.mvV1FeeUnverified());
            co_return;
        }
        // Refers into the coroutine's own copy of the order, so it stays valid while the dialog is
        // awaited.
        const MelvoraCheckoutEntitlements &entitlements = *order.entitlements;
        auto *dialog = new material::Dialog;
        dialog->setObjectName(u"melvoraCheckoutReview"_s);
        dialog->setTitle(texts.mvCheckoutReview());
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        const auto line = [&](const QString &text, bool bold = false) {
            column->addWidget(payText(text, material::TextStyle::bodyMedium, content, bold));
        };
        line(order.planName, true);
        if (method)
            line(method->name);
        if (order.balanceAmount > 0)
            line(texts.mvCheckoutBalanceApplied(melvoraMoney(order.balanceAmount)));
        column->addSpacing(8);
        // The first amount includes the fee: a total of 1000 and a fee of 30 give 1030 and 30.
        line(texts.mvV1ChannelTotal(melvoraMoney(order.totalAmount + *fee), melvoraMoney(*fee)), true);
        column->addSpacing(12);
        line(texts.mvCheckoutAvailable(MelvoraPayment::dataText(entitlements.expectedAvailableBytes)));
        line(texts.mvCheckoutExpiry(MelvoraPayment::expiryText(entitlements)));
        column->addSpacing(12);
        line(MelvoraPayment::noteText(entitlements));
        if (entitlements.discardsAddon)
            line(texts.mvCheckoutAddonRemoved());
        column->addSpacing(8);
        line(texts.mvCheckoutAtActivation());
        // The match ignores case, and a method without a payment identifier gets no such line.
        if (method && method->payment.value_or(QString()).toLower().contains("usdt"_L1))
            line(texts.mvCheckoutUsdtConversion());
        dialog->setContent(content);
        dialog->addAction(texts.mvCancel(), false);
        // With expiredReset set, Cancel is the only action added, so no button answers true and
        // the checkout cannot follow; noteText() supplies the explanation.
        if (!entitlements.expiredReset)
            dialog->addAction(texts.mvCheckoutContinue(), true, material::ButtonVariant::filled)
                ->setObjectName(u"checkoutContinueButton"_s);
        dialog->open(root);
        auto answering = dialog->result();
        const QVariant answer = co_await std::move(answering);
        // Cancel's false and an invalid QVariant both count as a refusal. The session is not
        // tested here because payCheckout() does so first thing.
        if (!root || answer.toBool() != true)
            co_return;
        auto going = payCheckout(kit, sheet, root, session, order.tradeNo, methodId, paid);
        co_await std::move(going);
    }

    // Returns the card as a plain QWidget. The callers cast it back with static_cast to reach
    // clicked(), so the returned object must remain a material::Card.
    QWidget *payTile(MelvoraServiceKit &kit, const QString &title, const std::optional<QString> &subtitle,
        const std::optional<QString> &iconUrl, bool withIcon, QWidget *parent)
    {
        auto *card = new material::Card(material::CardVariant::filled, parent);
        card->setObjectName(u"melvoraPayTile"_s);
        card->setCornerRadius(14);
        card->setClickable(true);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(18, 16, 18, 16);
        row->setSpacing(14);
        if (withIcon)
            row->addWidget(new MelvoraPayLeading(title, iconUrl, kit.fetchImage, card));
        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(payText(title, material::TextStyle::bodyLarge, card, true));
        if (subtitle)
            column->addWidget(payText(*subtitle, material::TextStyle::bodySmall, card));
        row->addLayout(column, 1);
        return card;
    }

    // Builds and opens the sheet without waiting; the payment goes on from a tile's clicked
    // signal. The list holds one confirm tile for a zero total, a failure text when no methods
    // came back, or else one tile per method.
    void payOpenMethodSheet(MelvoraServiceKit &kit, QPointer<QWidget> context, MelvoraSessionCapture session,
        const MelvoraOrder &order, std::optional<qint64> balance, const QList<MelvoraPayMethod> &methods,
        const MelvoraPaidAction &paid)
    {
        const AppLocalizations texts = AppLocalizations::current();
        const auto [sheet, content, column] = melSheet(u"melvoraMethodSheet"_s, 0);
        column->addWidget(payText(texts.mvChoosePaymentMethod(), material::TextStyle::titleLarge, content, true));
        column->addSpacing(12);
        column->addWidget(payText(order.planName, material::TextStyle::bodyLarge, content));
        column->addSpacing(8);
        column->addWidget(payText(order.amountText(), material::TextStyle::titleMedium, content, true));
        column->addSpacing(8);
        // An unread balance shows as a dash and does not hold up the payment.
        column->addWidget(payText(texts.mvCurrentBalanceWith(balance ? melvoraMoney(*balance) : u"—"_s),
            material::TextStyle::bodyMedium, content));
        column->addSpacing(20);

        const auto [tiles, tileColumn] = melScrollList(column, content, 12);
        const QPointer<material::BottomSheet> sheetGuard(sheet);
        // Later dialogs are opened over the window rather than the page, and the guard turns null
        // should the window be destroyed first.
        const QPointer<QWidget> root = context ? context->window() : nullptr;
        // The tiles call this after the function has returned, so it copies what it needs; only
        // the kit is held by reference.
        const auto choose = [&kit, sheetGuard, root, session, order, paid](std::optional<MelvoraPayMethod> method) {
            // The task runs detached with nothing to do at its end. The window serves as context,
            // or the sheet when there is no window.
            QCoro::connect(payReviewCheckout(kit, sheetGuard, root, session, order, std::move(method), paid),
                root ? root.data() : static_cast<QObject *>(sheetGuard.data()), [] {});
        };
        // Must be tested before the empty list: present() does not fetch methods for a zero total,
        // so such an order would otherwise show the load failure.
        if (order.totalAmount == 0) {
            auto *tile = payTile(kit, texts.mvV1ConfirmZeroOrder(), std::nullopt, std::nullopt, false, tiles);
            QObject::connect(static_cast<material::Card *>(tile), &material::Card::clicked, tile,
                [choose] { choose(std::nullopt); });
            tileColumn->addWidget(tile);
        } else if (methods.isEmpty()) {
            tileColumn->addWidget(payText(texts.mvLoadFailedPullToRetry(), material::TextStyle::bodyMedium, tiles));
        } else {
            for (const MelvoraPayMethod &method : methods) {
                auto *tile = payTile(
                    kit, method.name, MelvoraPayment::feeSubtitle(method, order.totalAmount), method.icon, true, tiles);
                // The method is copied into the handler, since the loop's reference ends with the
                // list.
                QObject::connect(static_cast<material::Card *>(tile), &material::Card::clicked, tile,
                    [choose, method] { choose(method); });
                tileColumn->addWidget(tile);
            }
        }
        tileColumn->addStretch();
        auto *cancel = new material::Button(texts.mvCancel(), material::ButtonVariant::text, content);
        cancel->setObjectName(u"methodSheetCancelButton"_s);
        QObject::connect(cancel, &QAbstractButton::clicked, sheet, [sheet] { sheet->dismiss(); });
        column->addWidget(cancel, 0, Qt::AlignLeft);
        sheet->setContent(content);
        sheet->open(context);
    }
}

QString MelvoraPayment::dataText(qint64 bytes)
{
    // 524,288,000 bytes are 500 times 1,048,576 and give "500.0 MB". Zero is kept out of this
    // branch and becomes "0 GB" below.
    if (bytes > 0 && bytes < gib)
        return QString::number(static_cast<double>(bytes) / mib, 'f', 1) + u" MB"_s;
    // Whole multiples lose the decimal: 107,374,182,400 bytes give "100 GB", while 1,610,612,736
    // leave a remainder and give "1.5 GB".
    if (bytes % gib == 0)
        return QString::number(bytes / gib) + u" GB"_s;
    return QString::number(static_cast<double>(bytes) / gib, 'f', 1) + u" GB"_s;
}

QString MelvoraPayment::expiryText(const MelvoraCheckoutEntitlements &entitlements)
{
    if (!entitlements.expectedExpiredAt)
        return AppLocalizations::current().mvCheckoutNoExpiry();
    const QDateTime at = QDateTime::fromSecsSinceEpoch(*entitlements.expectedExpiredAt);
    // The month is named in the language the client shows, not the system's.
    const QLocale shown(Messages::currentLocaleName());
    // Only the date goes through the locale. The day has no leading zero but the hour does, so the
    // 7th at five past nine ends in "7 09:05".
    return shown.toString(at.date(), u"yyyy MMM d"_s) + u" "_s + at.toString(u"HH:mm"_s);
}

// The order of the tests is a precedence: expiredReset beats the action, and a "reset" or
// "restart" action beats resetsUsage, which decides only for the rest.
QString MelvoraPayment::noteText(const MelvoraCheckoutEntitlements &entitlements)
{
    const AppLocalizations texts = AppLocalizations::current();
    if (entitlements.expiredReset)
        return texts.mvCheckoutExpiredReset();
    if (entitlements.action == "reset"_L1)
        return texts.mvCheckoutResetKeepsExpiry();
    if (entitlements.action == "restart"_L1)
        return texts.mvCheckoutRestart();
    return entitlements.resetsUsage ? texts.mvCheckoutResetsUsage() : texts.mvCheckoutKeepsUsage();
}

QString MelvoraPayment::feeSubtitle(const MelvoraPayMethod &method, qint64 totalCents)
{
    const AppLocalizations texts = AppLocalizations::current();
    const std::optional<qint64> fee = method.feeFor(totalCents);
    // A method without a known fee keeps its tile but shows this text in place of a total.
    if (!fee)
        return texts.mvV1FeeUnverified();
    return texts.mvV1ChannelTotal(melvoraMoney(totalCents + *fee), melvoraMoney(*fee));
}

QCoro::Task<> MelvoraPayment::present(
    MelvoraServiceKit &kit, QWidget *context, MelvoraPaidAction paid, QString tradeNo, bool requireEntitlements)
{
    // Wrapped before the first suspension; the raw context pointer must not be used after one, as
    // the page may be gone.
    const QPointer<QWidget> page(context);
    const std::optional<MelvoraSessionCapture> captured = MelvoraSessionCapture::of(kit.auth);
    if (!captured)
        co_return;
    const MelvoraSessionCapture session = *captured;
    const AppLocalizations texts = AppLocalizations::current();
    auto reading = kit.api.fetchOrderDetail(session.token(), tradeNo);
    const std::optional<MelvoraOrder> order = co_await std::move(reading);
    if (!session.isCurrentFor(page))
        co_return;
    if (!order) {
        melvoraToast(page, texts.mvLoadFailedPullToRetry());
        co_return;
    }
    // The status just read decides, not what the page showed earlier: 3 runs the paid action at
    // once, 1 only waits for activation, 0 goes on to the method sheet, and others just show their
    // text.
    switch (order->status) {
    case 3: {
        melvoraToast(page, texts.mvPaymentSuccessActivated());
        auto running = payVerifiedPaid(page, session, paid);
        co_await std::move(running);
        co_return;
    }
    case 1:
        MelvoraPayWait::open(kit, { page, session, tradeNo, QString(), paid, 1, std::nullopt });
        co_return;
    case 0:
        break;
    default:
        melvoraToast(page, order->statusText());
        co_return;
    }
    // Order types 2 and 4 need entitlements even if the caller did not ask for them. Stopping here
    // matters because payReviewCheckout() skips the review when they are missing.
    const bool needsEntitlements = requireEntitlements || order->type == 2 || order->type == 4;
    if (needsEntitlements && !order->entitlements) {
        melvoraToast(page, texts.mvLoadFailedPullToRetry());
        co_return;
    }
    QList<MelvoraPayMethod> methods;
    // A zero total needs no method, so the request is skipped and the list stays empty.
    if (order->totalAmount != 0) {
        auto listing = kit.api.fetchPaymentMethods(session.token());
        methods = co_await std::move(listing);
        if (!session.isCurrentFor(page))
            co_return;
    }
    auto balancing = kit.api.fetchBalanceCents(session.token());
    const std::optional<qint64> balance = co_await std::move(balancing);
    if (!session.isCurrentFor(page))
        co_return;
    // The sheet's actions hold the paid action only through the wrapper.
    MelvoraPaidAction wrapped = [page, session, paid]() { return payVerifiedPaid(page, session, paid); };
    // The checkout later uses the window as caller, so the check made there cannot notice that the
    // page has closed; the wrapper tests the page itself.
    payOpenMethodSheet(kit, page, session, *order, balance, methods, wrapped);
}

MelvoraPayWait *MelvoraPayWait::open(MelvoraServiceKit &kit, Start start)
{
    if (!start.caller || !start.caller->window())
        return nullptr;
    auto *dialog = new material::Dialog;
    dialog->setObjectName(u"melvoraPayWaitDialog"_s);
    dialog->setBarrierDismissible(false);
    // The start data is moved into the new object, which is why the caller is read back from
    // m_start on the next line.
    auto *wait = new MelvoraPayWait(kit, std::move(start), dialog);
    dialog->open(wait->m_start.caller->window());
    return wait;
}

// m_status is read from m_start because the parameter has already been moved from, so m_start must
// stay declared before m_status. build() has to run before rebuild(), which uses the widgets it
// creates.
MelvoraPayWait::MelvoraPayWait(MelvoraServiceKit &kit, Start start, material::Dialog *dialog)
    : QObject(dialog)
    , m_kit(kit)
    , m_start(std::move(start))
    , m_dialog(dialog)
    , m_status(m_start.initialStatus)
{
    setObjectName(u"melvoraPayWait"_s);
    build();
    rebuild();
    // Polling ends when the dialog closes, without waiting for this object to be destroyed along
    // with it.
    connect(dialog, &material::Overlay::closed, this, [this] { stop(); });
    m_timer = m_kit.clock.repeating(pollInterval, [this] { tick(); });
}

bool MelvoraPayWait::isPolling() const
{
    return m_timer && m_timer->isActive();
}

// Creates the widgets once for all states; rebuild() then only changes texts and visibility. m_qr
// stays null when there is no QR content.
void MelvoraPayWait::build()
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *content = new QWidget;
    content->setFixedWidth(280);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_qrBox = new QWidget(content);
    m_qrBox->setObjectName(u"melvoraQrBox"_s);
    // The selector names the box, so the style does not spread to its children. The margins below
    // add white around the code, which is encoded without a border.
    m_qrBox->setStyleSheet(u"#melvoraQrBox { background: white; border-radius: 12px; }"_s);
    auto *qrLayout = new QVBoxLayout(m_qrBox);
    qrLayout->setContentsMargins(12, 12, 12, 12);
    if (m_start.qrContent) {
        m_qr = new MelvoraQrCodeView(*m_start.qrContent, m_qrBox);
        qrLayout->addWidget(m_qr);
    }
    column->addWidget(m_qrBox, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    m_hint = payText(QString(), material::TextStyle::bodyMedium, content);
    m_hint->setObjectName(u"melvoraPayWaitHint"_s);
    m_hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_hint);
    column->addSpacing(18);
    auto *ring = new material::CircularProgressIndicator(content);
    ring->setDiameter(22);
    ring->setIndeterminate(true);
    column->addWidget(ring, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    m_openButton = new material::Button(texts.mvOpenPayment(), material::ButtonVariant::text, content);
    m_openButton->setObjectName(u"openPaymentButton"_s);
    connect(m_openButton, &QAbstractButton::clicked, this, [this] {
        const QUrl url(m_start.payUrl);
        // Tested at the click because tick() notices a changed session only at the next interval.
        if (m_start.session.isCurrent() && url.isValid())
            payLaunch(m_kit, url);
    });
    column->addWidget(m_openButton, 0, Qt::AlignRight);
    m_dialog->setContent(content);
    m_dialog->addAction(texts.mvDoneOrClose(), u"close"_s)->setObjectName(u"payWaitCloseButton"_s);
}

// Derives everything from m_status and the start data, so it can run after any status change.
// Moving from 0 to 1 hides both the code and the open button and switches to the activation texts.
void MelvoraPayWait::rebuild()
{
    const AppLocalizations texts = AppLocalizations::current();
    const bool qr = m_status == 0 && m_start.qrContent.has_value();
    if (m_status == 1)
        m_dialog->setTitle(texts.mvOrderActivating());
    else if (m_start.qrContent)
        m_dialog->setTitle(texts.mvScanToPay());
    else
        m_dialog->setTitle(texts.mvWaitingForPayment());
    m_qrBox->setVisible(qr);
    if (qr)
        m_hint->setText(texts.mvScanWithPhoneHint());
    else if (m_status == 1)
        m_hint->setText(texts.mvOrderActivating());
    else
        m_hint->setText(texts.mvPaymentOpenedInBrowserHint());
    const QUrl url(m_start.payUrl);
    // A relative text such as "pay/123" is a valid QUrl without a scheme, hence the extra test.
    m_openButton->setVisible(m_status == 0 && !m_start.qrContent && url.isValid() && !url.scheme().isEmpty());
}

void MelvoraPayWait::stop()
{
    // Resetting an empty pointer does nothing, so the closed signal may call this again after
    // tick() or poll() already has.
    m_timer.reset();
}

void MelvoraPayWait::tick()
{
    if (m_finished)
        return;
    if (!m_start.session.isCurrent()) {
        // The session changed: close without a word; the paid action never runs.
        m_finished = true;
        stop();
        m_dialog->dismiss();
        return;
    }
    // Keeps a single request out at a time: if an answer takes 7 seconds, the ticks at 3 and 6
    // seconds are skipped and the one at 9 asks again.
    if (m_busy)
        return;
    QCoro::connect(poll(), this, [] {});
}

// Asks for the order's status once and acts on it. The dialog may be closed and destroyed during
// the request, so no member may be touched after the wait until self has been tested.
QCoro::Task<> MelvoraPayWait::poll()
{
    const QPointer<MelvoraPayWait> self(this);
    m_busy = true;
    auto checking = m_kit.api.checkOrder(m_start.session.token(), m_start.tradeNo);
    const std::optional<qint64> status = co_await std::move(checking);
    if (!self)
        co_return;
    // Cleared before the early returns; otherwise one failed read would block all later ticks.
    m_busy = false;
    // A failed read is left to the next tick, which also closes the dialog if the session changed.
    if (m_finished || !m_start.session.isCurrent() || !status)
        co_return;
    const AppLocalizations texts = AppLocalizations::current();
    switch (*status) {
    case 3: {
        // Set before dismissing, so that a further tick does nothing while the dialog closes.
        m_finished = true;
        stop();
        // The dialog and this object go once it has closed: keep what is needed.
        const QPointer<QWidget> caller = m_start.caller;
        const MelvoraSessionCapture session = m_start.session;
        const MelvoraPaidAction paid = m_start.paid;
        m_dialog->dismiss();
        melvoraToast(caller, texts.mvPaymentSuccessActivated());
        auto running = payVerifiedPaid(caller, session, paid);
        co_await std::move(running);
        co_return;
    }
    // Both end the wait without running the paid action.
    case 2:
    case 4:
        m_finished = true;
        stop();
        m_dialog->dismiss();
        melvoraToast(m_start.caller, *status == 2 ? texts.mvOrderCancelled() : texts.mvOrderRefunded());
        co_return;
    case 0:
    case 1:
        // Rebuilds only on a change; polling goes on either way.
        if (m_status != *status) {
            m_status = *status;
            rebuild();
        }
        co_return;
    // An unknown status leaves the dialog as it is and polling running.
    default:
        co_return;
    }
}
