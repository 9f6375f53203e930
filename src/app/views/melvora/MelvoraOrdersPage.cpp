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
        auto *label = new material::TextLabel(text, style, parent);
        label->setTextFormat(Qt::PlainText);
        if (weight != QFont::Normal) {
            QFont font = label->font();
            font.setWeight(static_cast<QFont::Weight>(weight));
            label->setFont(font);
        }
        return label;
    }

    QString ordersColour(const QColor &colour)
    {
        return colour.name(QColor::HexArgb);
    }
}

MelvoraOrdersPage::MelvoraOrdersPage(MelvoraServiceKit &kit, QWidget *parent)
    : QWidget(parent)
    , m_kit(kit)
{
    setObjectName(u"melvoraOrdersPage"_s);
    setAutoFillBackground(true);
    const AppLocalizations texts = AppLocalizations::current();
    const MelvoraPageFrame frame = melPageFrame(
        this, texts.mvMyOrders(), u"ordersRefreshButton"_s, [this] { QCoro::connect(load(), this, [] {}); });
    m_refresh = frame.refresh;
    m_stack = frame.stack;

    auto *empty = new QWidget(m_stack);
    empty->setObjectName(u"ordersEmpty"_s);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addSpacing(120);
    emptyLayout->addWidget(new material::IconView(material::Icon::receiptLong, 44, empty), 0, Qt::AlignHCenter);
    emptyLayout->addSpacing(12);
    emptyLayout->addWidget(ordersText(texts.mvNoOrders(), material::TextStyle::bodyLarge, empty), 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_stack->addWidget(empty);

    const MelvoraScrollPage list = melScrollPage(m_stack, u"ordersList"_s, { 16, 16, 16, 16 }, 10);
    m_list = list.content;
    m_listLayout = list.layout;

    render();
    QCoro::connect(load(), this, [] {});
}

void MelvoraOrdersPage::open(MelvoraServiceKit &kit, QWidget *context)
{
    melvoraPushPage(kit.container, context, new MelvoraOrdersPage(kit));
}

QCoro::Task<> MelvoraOrdersPage::load()
{
    const QPointer<MelvoraOrdersPage> self(this);
    const quint64 serial = ++m_loadSerial;
    m_loading = true;
    render();
    const std::optional<QString> token = m_kit.auth.state().token;
    if (!token || token->isEmpty()) {
        m_loading = false;
        render();
        co_return;
    }
    auto fetching = m_kit.api.fetchOrders(*token);
    QList<MelvoraOrder> orders = co_await std::move(fetching);
    // Only the newest load shows its answer; an older one ends quietly.
    if (!self || serial != m_loadSerial)
        co_return;
    m_orders = std::move(orders);
    m_loading = false;
    render();
}

void MelvoraOrdersPage::render()
{
    m_refresh->setEnabled(!m_loading);
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (m_orders.isEmpty()) {
        m_stack->setCurrentIndex(1);
        return;
    }
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (const MelvoraOrder &order : m_orders)
        m_listLayout->addWidget(orderCard(order, m_list));
    m_listLayout->addStretch();
    m_stack->setCurrentIndex(2);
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
    auto *dialog = new material::Dialog;
    dialog->setObjectName(u"cancelOrderDialog"_s);
    dialog->setTitle(texts.mvCancelOrder());
    dialog->setText(texts.mvCancelOrderConfirm(order.planName));
    dialog->addAction(texts.mvBack(), false);
    dialog->addAction(texts.mvCancelOrder(), true, material::ButtonVariant::filled)
        ->setObjectName(u"confirmCancelOrderButton"_s);
    dialog->open(window());
    auto answering = dialog->result();
    const QVariant answer = co_await std::move(answering);
    if (!self || answer.toBool() != true)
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
