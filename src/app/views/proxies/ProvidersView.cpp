/*
 * Draws the list of external providers and starts their operations. The constructor listens to the
 * provider list in the state container, and each change rebuilds all rows from scratch. HTTP rows
 * also listen to their own updating state, through subscriptions that last only until the next
 * rebuild. Button presses go to the shared operations object, and new data comes back through the
 * state container, not through the results of the calls.
 */
#include "views/proxies/ProvidersView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoroTask>

#include <variant>

#include "actions/GlobalState.h"
#include "common/DateTimeExt.h"
#include "controls/ProgressIndicator.h"
#include "providers/RuntimeState.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "views/proxies/ProvidersOperations.h"
#include "views/proxies/ProxiesTexts.h"
#include "views/proxies/ProxyCardPainter.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonChip.h"
#include "widgets/FillWith.h"
#include "widgets/GuardedSlot.h"
#include "widgets/LayoutClear.h"
#include "widgets/ListItem.h"
#include "widgets/ScrollColumn.h"
#include "widgets/SubscriptionInfoView.h"
#include "widgets/WrapLayout.h"

namespace
{
    QLabel *providerPlainLabel(const QString &text, material::TextStyle style)
    {
        auto *label = new QLabel(text);
        // Provider names come from the configuration: never markup.
        label->setTextFormat(Qt::PlainText);
        label->setFont(material::TypeScale::font(style));
        label->setWordWrap(true);
        return label;
    }
}

ProvidersView::ProvidersView(StateContainer &container, std::shared_ptr<ProvidersOperations> operations,
    GlobalState *global, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_operations(std::move(operations))
    , m_global(global)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("providersView"));
    const ScrollColumn list = scrollColumn(QMargins(0, 0, 0, 16));
    m_list = list.column;
    // The action with the sync icon in the sheet's bar starts the update of all providers.
    auto *scaffold = new AdaptiveSheetScaffold(list.scroll,
        AdaptiveSheetScaffold::Options { ProxiesTexts::providers(), false,
            { IconButtonData { 0xE62F, guardedSlot(this, &ProvidersView::updateProviders) } }, {} });
    fillWith(this, scaffold);
    // Firing immediately calls rebuild inside this constructor, so the list column and the other
    // members it uses must be set before this line.
    m_subscriptions.push_back(m_container.listen(
        providersProvider, this, [this](const SharedList<ExternalProvider> &providers) { rebuild(providers.get()); },
        StateListen::fireImmediately));
}

ProvidersView::~ProvidersView() = default;

QString ProvidersView::providerDescription(const ExternalProvider &provider, Clock &clock)
{
    QString text = DateTimeExt::getLastUpdateTimeDesc(provider.updateAt, clock);
    // A count of 12 adds a separator, the number 12 and the entries text; a count of 0 leaves the
    // time alone.
    if (provider.count != 0)
        text += QStringLiteral("  ·  ") + QString::number(provider.count) + ProxiesTexts::entries();
    return text;
}

void ProvidersView::rebuild(const QList<ExternalProvider> &providers)
{
    // Dropped before the rows go, because these callbacks hold plain pointers to the chip and the
    // progress ring of a row.
    m_itemSubscriptions.clear();
    clearLayoutLater(m_list);
    QList<QWidget *> proxyItems;
    QList<QWidget *> ruleItems;
    // Collected in two lists so that proxy providers come first whatever the incoming order, which
    // is kept within each list. A provider of another type gets no row.
    for (const ExternalProvider &provider : providers) {
        if (provider.type == QStringLiteral("Proxy"))
            proxyItems.append(buildItem(provider));
        else if (provider.type == QStringLiteral("Rule"))
            ruleItems.append(buildItem(provider));
    }
    // An empty list yields no widgets, so a section title never stands without rows.
    const auto titled = [](const QList<QWidget *> &items, const QString &title) {
        return items.isEmpty() ? QList<QWidget *>() : generateSection(items, title);
    };
    for (QWidget *widget : titled(proxyItems, ProxiesTexts::proxyProviders()))
        m_list->addWidget(widget);
    for (QWidget *widget : titled(ruleItems, ProxiesTexts::ruleProviders()))
        m_list->addWidget(widget);
    // Takes the spare height, so that a few rows stay at the top instead of spreading out.
    m_list->addStretch(1);
}

// Builds one row from a snapshot of the provider: name, update time, subscription details and
// chips. The slots keep that copy, so a changed record reaches them only through the next rebuild.
QWidget *ProvidersView::buildItem(const ExternalProvider &provider)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("providerItem"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(16, 4, 16, 4);
    column->setSpacing(0);
    column->addWidget(providerPlainLabel(provider.name, material::TextStyle::bodyLarge));
    column->addSpacing(4);
    // An invalid time or one at or before the epoch means there is no update to describe, and the
    // line is left out.
    if (provider.updateAt.isValid() && provider.updateAt.toMSecsSinceEpoch() > 0) {
        QLabel *desc = providerPlainLabel(providerDescription(provider, m_clock), material::TextStyle::bodySmall);
        desc->setObjectName(QStringLiteral("providerDescLabel"));
        column->addWidget(desc);
    }
    column->addSpacing(4);
    if (provider.subscriptionInfo)
        column->addWidget(new SubscriptionInfoView(provider.subscriptionInfo));
    column->addSpacing(8);
    auto *chips = new QWidget;
    auto *wrap = new WrapLayout(chips, 12, 6);
    wrap->setContentsMargins(0, 0, 0, 0);
    auto *upload = new CommonChip(ProxiesTexts::upload(), ChipType::action,
        guardedSlot(this, &ProvidersView::sideLoadProvider, provider), material::Icons::fromCodePoint(0xE695));
    upload->setObjectName(QStringLiteral("providerUploadChip"));
    wrap->addWidget(upload);
    // Matches the operation behind the chip, which does nothing for other vehicle types; those
    // rows offer the upload only.
    if (provider.vehicleType == QStringLiteral("HTTP")) {
        auto *sync = new CommonChip(ProxiesTexts::sync(), ChipType::action,
            guardedSlot(this, &ProvidersView::updateProvider, provider), material::Icons::fromCodePoint(0xE62F));
        sync->setObjectName(QStringLiteral("providerSyncChip"));
        auto *progress = new material::CircularProgressIndicator;
        progress->setFixedSize(30, 30);
        progress->setContentsMargins(2, 2, 2, 2);
        progress->hide();
        wrap->addWidget(sync);
        wrap->addWidget(progress);
        // Subscribed after both widgets joined the layout: the callback fires at once, and showing
        // a widget that has no parent would open it as a window of its own. The chip and the ring
        // swap places, so exactly one of them is set visible.
        m_itemSubscriptions.push_back(m_container.listen(
            isUpdatingProvider(provider.updatingKey()), sync,
            [sync, progress](bool updating) {
                sync->setVisible(!updating);
                progress->setVisible(updating);
            },
            StateListen::fireImmediately));
    }
    column->addWidget(chips);
    column->addSpacing(4);
    return row;
}

void ProvidersView::updateProviders()
{
    // The returned failures are ignored here because the operation has already shown them
    // together.
    QCoro::connect(m_operations->updateAll(m_container.read(providersProvider).get()), this, [](const auto &) {});
}

void ProvidersView::updateProvider(const ExternalProvider &provider)
{
    // The lambda owns a share of the operations and a copy of the provider, so it depends on
    // neither the view nor the row that started it. Failures are left to the runner to show,
    // unlike those of a side-load, which runs silently.
    runOperation([operations = m_operations, provider] { return operations->updateOne(provider); }, false);
}

void ProvidersView::sideLoadProvider(const ExternalProvider &provider)
{
    runOperation([operations = m_operations, provider] { return operations->sideLoad(provider); }, true);
}

void ProvidersView::runOperation(std::function<QCoro::Task<tl::expected<void, QString>>()> operation, bool silence)
{
    // Without a global runner the operation still runs, but its outcome is dropped.
    if (!m_global) {
        QCoro::connect(operation(), this, [](const auto &) {});
        return;
    }
    GlobalState::RunOptions options;
    options.silence = silence;
    // The runner is used with a value type, so a success without a value is wrapped as a monostate
    // and an error is passed on unchanged.
    auto running = m_global->safeRun<std::monostate>(
        [operation]() -> QCoro::Task<tl::expected<std::monostate, QString>> {
            auto pending = operation();
            const auto outcome = co_await std::move(pending);
            if (!outcome)
                co_return tl::unexpected(outcome.error());
            co_return std::monostate {};
        },
        options);
    QCoro::connect(std::move(running), this, [](const auto &) {});
}
