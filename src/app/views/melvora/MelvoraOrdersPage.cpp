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
#include "theme/Theme.h"
#include "views/melvora/MelvoraPayment.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"

using namespace Qt::StringLiterals;

namespace
{
    material::TextLabel *ordersText(
        const QString &text, material::TextStyle style, QWidget *parent, int weight = QFont::Normal)
    {
        return melText(text, style, parent, { .weight = weight });
    }

    QString ordersColour(const QColor &colour)
    {
        return colour.name(QColor::HexArgb);
    }
}

MelvoraOrdersPage::MelvoraOrdersPage(MelvoraServiceKit &kit, QWidget *parent)
    : MelvoraLoadedPage(
        kit, u"melvoraOrdersPage"_s, AppLocalizations::current().mvMyOrders(), u"ordersRefreshButton"_s, parent)
{
    const AppLocalizations texts = AppLocalizations::current();
    QStackedWidget *pages = stack();

    auto *empty = new QWidget(pages);
    empty->setObjectName(u"ordersEmpty"_s);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addSpacing(120);
    emptyLayout->addWidget(new material::IconView(material::Icon::receiptLong, 44, empty), 0, Qt::AlignHCenter);
    emptyLayout->addSpacing(12);
    emptyLayout->addWidget(ordersText(texts.mvNoOrders(), material::TextStyle::bodyLarge, empty), 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    pages->addWidget(empty);

    const MelvoraScrollPage list = melScrollPage(pages, u"ordersList"_s, { 16, 16, 16, 16 }, 10);
    m_list = list.content;
    m_listLayout = list.layout;

    start();
}

MelvoraOrdersPage::~MelvoraOrdersPage() = default;

void MelvoraOrdersPage::open(MelvoraServiceKit &kit, QWidget *context)
{
    melvoraPushPage(kit.container, context, new MelvoraOrdersPage(kit));
}

QCoro::Task<> MelvoraOrdersPage::load()
{
    auto loading
        = run<QList<MelvoraOrder>>([api = &m_kit.api](const QString &token) { return api->fetchOrders(token); });
    std::optional<QList<MelvoraOrder>> orders = co_await std::move(loading);
    if (!orders)
        co_return;
    m_orders = std::move(*orders);
    finish();
}

void MelvoraOrdersPage::render()
{
    if (showsRing())
        return;
    if (m_orders.isEmpty()) {
        stack()->setCurrentIndex(1);
        return;
    }
    melClearLayout(m_listLayout);
    for (const MelvoraOrder &order : m_orders)
        m_listLayout->addWidget(orderCard(order, m_list));
    m_listLayout->addStretch();
    stack()->setCurrentIndex(2);
}

QString MelvoraOrdersPage::dateText(qint64 createdAt)
{
    if (createdAt == 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(createdAt).toString(u"yyyy-MM-dd HH:mm"_s);
}

QColor MelvoraOrdersPage::statusColor(qint64 status)
{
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
    auto *card = new material::Card(material::CardVariant::filled, parent);
    card->setObjectName(u"orderCard"_s);
    card->setProperty("tradeNo", order.tradeNo);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->addWidget(ordersText(order.planName, material::TextStyle::titleSmall, card, QFont::Bold), 1);
    auto *amount = ordersText(order.amountText(), material::TextStyle::titleMedium, card, QFont::Bold);
    amount->setColorRole(&material::ColorScheme::primary);
    top->addWidget(amount);
    column->addLayout(top);
    column->addSpacing(6);

    auto *middle = new QHBoxLayout;
    const QColor colour = statusColor(order.status);
    QColor tint = colour;
    tint.setAlphaF(0.15);
    auto *chip = ordersText(order.statusText(), material::TextStyle::labelSmall, card, QFont::DemiBold);
    chip->setObjectName(u"orderStatusChip"_s);
    chip->setStyleSheet(u"QLabel { background: %1; color: %2; border-radius: 6px; padding: 2px 8px; }"_s.arg(
        ordersColour(tint), ordersColour(colour)));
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
    if (order.status == 0) {
        column->addSpacing(12);
        auto *buttons = new QHBoxLayout;
        auto *pay = new material::Button(texts.mvContinuePayment(), material::ButtonVariant::filled, card);
        pay->setObjectName(u"continuePaymentButton"_s);
        connect(pay, &QAbstractButton::clicked, this,
            [this, tradeNo = order.tradeNo] { QCoro::connect(continuePayment(tradeNo), this, [] {}); });
        buttons->addWidget(pay, 1);
        buttons->addSpacing(10);
        auto *cancelButton = new material::Button(texts.mvCancelOrder(), material::ButtonVariant::outlined, card);
        cancelButton->setObjectName(u"cancelOrderButton"_s);
        connect(cancelButton, &QAbstractButton::clicked, this,
            [this, order] { QCoro::connect(cancel(order), this, [] {}); });
        buttons->addWidget(cancelButton);
        column->addLayout(buttons);
    }
    return card;
}

QCoro::Task<> MelvoraOrdersPage::continuePayment(QString tradeNo)
{
    const QPointer<MelvoraOrdersPage> self(this);
    MelvoraPaidAction reload = [self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto loading = self->load();
        co_await std::move(loading);
    };
    auto paying = MelvoraPayment::present(m_kit, this, std::move(reload), std::move(tradeNo));
    co_await std::move(paying);
}

QCoro::Task<> MelvoraOrdersPage::cancel(MelvoraOrder order)
{
    const QPointer<MelvoraOrdersPage> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto confirming = melConfirm(window(),
        { .name = u"cancelOrderDialog"_s,
            .title = texts.mvCancelOrder(),
            .text = texts.mvCancelOrderConfirm(order.planName),
            .cancel = texts.mvBack(),
            .confirm = texts.mvCancelOrder(),
            .confirmName = u"confirmCancelOrderButton"_s });
    const bool accepted = co_await std::move(confirming);
    if (!self || !accepted)
        co_return;
    const std::optional<QString> token = m_kit.auth.state().token;
    if (!token || token->isEmpty())
        co_return;
    auto cancelling = m_kit.api.cancelOrder(*token, order.tradeNo);
    const bool cancelled = co_await std::move(cancelling);
    if (!self)
        co_return;
    melvoraToast(self.data(), cancelled ? texts.mvOrderCancelledToast() : texts.mvCancelFailedRetry());
    if (cancelled)
        QCoro::connect(load(), this, [] {});
}
