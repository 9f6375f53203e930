/*
 * Lists the user's orders as cards and lets an unpaid one be paid or cancelled. load() hands
 * m_orders to the loading code shared with the base class, and render() rebuilds the cards from
 * it. The constructor adds the empty note and then the list to the page stack, and render() picks
 * between them by index, so that order must not change. Both buttons start coroutines that can
 * lead back to load(), which keeps the cards in step with the server.
 */
#include "views/melvora/MelvoraOrdersPage.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/IconButton.h"
#include "controls/IconView.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "overlays/Dialog.h"
#include "theme/Colors.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraPayment.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"
#include "widgets/LayoutClear.h"
#include "widgets/ScrollColumn.h"

using namespace Qt::StringLiterals;

namespace
{
    material::TextLabel *ordersText(
        const QString &text, material::TextStyle style, QWidget *parent, int weight = QFont::Normal)
    {
        return melText(text, style, parent, { .weight = weight });
    }
}

MelvoraOrdersPage::MelvoraOrdersPage(MelvoraServiceKit &kit, QWidget *parent)
    : MelvoraLoadedPage(
        kit, u"melvoraOrdersPage"_s, AppLocalizations::current().mvMyOrders(), u"ordersRefreshButton"_s, parent)
{
    // The empty note scrolls too, so that it can be pulled.
    const ScrollColumn empty = addScrollPage(u"ordersEmpty"_s, {}, 0);
    melEmptyNote(
        empty.column, empty.content, material::Icon::receiptLong, AppLocalizations::current().mvNoOrders(), {});

    addList(u"ordersList"_s, { 16, 16, 16, 16 }, 10);

    // Comes last because render() relies on the list layout and on both stack pages being there.
    start();
}

MelvoraOrdersPage::~MelvoraOrdersPage() = default;

QCoro::Task<> MelvoraOrdersPage::load()
{
    // The records land in m_orders, which render() reads. The lambda captures only the API's
    // address, so the fetch itself does not touch the page.
    return loadRecords<MelvoraOrder>(
        m_orders, [api = &m_kit.api](const QString &token) { return api->fetchOrders(token); });
}

void MelvoraOrdersPage::render()
{
    // While the ring shows there is nothing settled to draw, so neither the stack nor the cards
    // are touched.
    if (showsRing())
        return;
    if (m_orders.isEmpty()) {
        // Index 1 is the empty note and index 2 the list, in the order the constructor added them.
        stack()->setCurrentIndex(1);
        return;
    }
    // The earlier cards and the trailing stretch go first; otherwise each load would append a
    // second set below them.
    clearLayoutLater(listLayout());
    for (const MelvoraOrder &order : m_orders)
        listLayout()->addWidget(orderCard(order, listContent()));
    // Takes up the height left over, so that a few cards stay at the top at their own size.
    listLayout()->addStretch();
    stack()->setCurrentIndex(2);
}

QString MelvoraOrdersPage::dateText(qint64 createdAt)
{
    // Zero means no time is known; formatted, it would show a date around the start of 1970.
    if (createdAt == 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(createdAt).toString(u"yyyy-MM-dd HH:mm"_s);
}

QColor MelvoraOrdersPage::statusColor(qint64 status)
{
    // Statuses 0 and 1 share amber and 3 is green. The rest, 2 and unknown values included, take
    // the theme's muted text colour.
    switch (status) {
    case 0:
    case 1:
        return QColor::fromRgba(0xFFF59E0B);
    case 3:
        return QColor::fromRgba(0xFF16A34A);
    default:
        return material::Theme::instance().color(&material::ColorScheme::onSurfaceVariant);
    }
}

QWidget *MelvoraOrdersPage::orderCard(const MelvoraOrder &order, QWidget *parent)
{
    const AppLocalizations texts = AppLocalizations::current();
    const material::Theme &theme = material::Theme::instance();
    const auto [card, column] = melListCard(parent, u"orderCard"_s, 0);
    card->setProperty("tradeNo", order.tradeNo);

    auto *top = new QHBoxLayout;
    // The stretch of 1 gives the plan name the free width and pushes the amount to the right edge.
    top->addWidget(ordersText(order.planName, material::TextStyle::titleSmall, card, QFont::Bold), 1);
    auto *amount = ordersText(order.amountText(), material::TextStyle::titleMedium, card, QFont::Bold);
    amount->setColorRole(&material::ColorScheme::primary);
    top->addWidget(amount);
    column->addLayout(top);
    column->addSpacing(6);

    auto *middle = new QHBoxLayout;
    const QColor colour = statusColor(order.status);
    QColor tint = colour;
    // The chip's background is its text colour at 15 percent opacity, so one status colour serves
    // both.
    tint.setAlphaF(0.15);
    auto *chip = ordersText(order.statusText(), material::TextStyle::labelSmall, card, QFont::DemiBold);
    chip->setObjectName(u"orderStatusChip"_s);
    chip->setStyleSheet(u"QLabel { background: %1; color: %2; border-radius: 6px; padding: 2px 8px; }"_s.arg(
        material::styleSheetColor(tint), material::styleSheetColor(colour)));
    middle->addWidget(chip);
    middle->addStretch();
    auto *date = ordersText(dateText(order.createdAt), material::TextStyle::bodySmall, card);
    QPalette palette = date->palette();
    palette.setColor(QPalette::WindowText, theme.color(&material::ColorScheme::onSurfaceVariant, 0.7));
    date->setPalette(palette);
    middle->addWidget(date);
    column->addLayout(middle);

    if (!order.tradeNo.isEmpty()) {
        column->addSpacing(4);
        auto *number = ordersText(texts.mvOrderNoWith(order.tradeNo), material::TextStyle::bodySmall, card);
        number->setObjectName(u"orderNumber"_s);
        column->addWidget(number);
    }
    // Only status 0 gets the buttons. Status 1 has the same chip colour but can be neither paid
    // nor cancelled here.
    if (order.status == 0) {
        column->addSpacing(12);
        auto *buttons = new QHBoxLayout;
        auto *pay = new material::Button(texts.mvContinuePayment(), material::ButtonVariant::filled, card);
        pay->setObjectName(u"continuePaymentButton"_s);
        // The number is copied because `order` refers to an element of m_orders, which a later
        // load may replace while the card still exists.
        connect(pay, &QAbstractButton::clicked, this,
            [this, tradeNo = order.tradeNo] { QCoro::connect(continuePayment(tradeNo), this, [] {}); });
        buttons->addWidget(pay, 1);
        buttons->addSpacing(10);
        auto *cancelButton = new material::Button(texts.mvCancelOrder(), material::ButtonVariant::outlined, card);
        cancelButton->setObjectName(u"cancelOrderButton"_s);
        // Copies the whole order, since cancel() needs the plan name for its question as well as
        // the order number.
        connect(cancelButton, &QAbstractButton::clicked, this,
            [this, order] { QCoro::connect(cancel(order), this, [] {}); });
        buttons->addWidget(cancelButton);
        column->addLayout(buttons);
    }
    return card;
}

// Takes the number by value so that it lives in the coroutine across the wait. load() is handed
// over as the action for a completed payment.
QCoro::Task<> MelvoraOrdersPage::continuePayment(QString tradeNo)
{
    auto paying
        = MelvoraPayment::present(m_kit, this, melvoraPaidAction(this, &MelvoraOrdersPage::load), std::move(tradeNo));
    co_await std::move(paying);
}

QCoro::Task<> MelvoraOrdersPage::cancel(MelvoraOrder order)
{
    // The page may be destroyed while the dialog or the request is pending, so it is checked
    // through this pointer after the wait.
    const QPointer<MelvoraOrdersPage> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto cancelling = melConfirmedCall<bool>(this, m_kit.auth,
        { .name = u"cancelOrderDialog"_s,
            .title = texts.mvCancelOrder(),
            .text = texts.mvCancelOrderConfirm(order.planName),
            .cancel = texts.mvBack(),
            .confirm = texts.mvCancelOrder(),
            .confirmName = u"confirmCancelOrderButton"_s },
        [api = &m_kit.api, tradeNo = order.tradeNo](
            QString token) { return api->cancelOrder(std::move(token), tradeNo); });
    const std::optional<bool> cancelled = co_await std::move(cancelling);
    // No value ends quietly, without a toast. A value of false goes on and is reported as a failed
    // cancellation.
    if (!self || !cancelled)
        co_return;
    melvoraToast(self.data(), *cancelled ? texts.mvOrderCancelledToast() : texts.mvCancelFailedRetry());
    // Only a successful cancellation changes the order's state, so a failed one leaves the list as
    // it stands.
    if (*cancelled)
        QCoro::connect(load(), this, [] {});
}
