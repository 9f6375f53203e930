#include "views/advanced/AddedRulesView.h"

#include <QAbstractButton>
#include <QStackedLayout>
#include <QUuid>
#include <QVBoxLayout>

#include <exception>

#include "actions/GlobalState.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "providers/StoredLists.h"
#include "views/overwrite/AddOrEditRuleDialog.h"
#include "views/overwrite/RuleListView.h"
#include "widgets/CommonScaffold.h"
#include "widgets/NullStatus.h"
#include "widgets/Scopes.h"

using namespace Qt::StringLiterals;

namespace
{
    QSet<RuleId> addedRuleIds(const Shared<QVariantList> &items)
    {
        QSet<RuleId> ids;
        for (const QVariant &item : *items)
            ids.insert(RuleId(item.toLongLong()));
        return ids;
    }

    material::Button *addedRulesButton(const QString &text, material::ButtonVariant variant, const QString &name)
    {
        auto *button = new material::Button(text, variant);
        button->setDensity(-2);
        button->setObjectName(name);
        return button;
    }
}

AddedRulesView::AddedRulesView(AddedRulesViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_selectionKey(u"addedRules-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_scaffold(new CommonScaffold)
    , m_list(new RuleListView(RuleListView::Kind::item))
    , m_stack(new QStackedLayout)
{
    setObjectName(u"addedRulesView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    m_scaffold->setTitle(texts.addedRules());
    QPointer<AddedRulesView> self(this);
    auto *pop = new CommonPopScope([self]() -> QCoro::Task<bool> { co_return !self || self->handleBack(); });
    pop->setObjectName(u"addedRulesPopScope"_s);
    pop->setChild(m_scaffold);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pop);

    auto *body = new QWidget;
    body->setLayout(m_stack);
    auto *listHost = new QWidget;
    auto *listColumn = new QVBoxLayout(listHost);
    // The list keeps its own side margins.
    listColumn->setContentsMargins(0, 16, 0, 16);
    m_list->setObjectName(u"globalAddedRulesList"_s);
    m_list->setReorderable(true);
    listColumn->addWidget(m_list);
    m_empty = new NullStatus(texts.nullTip(texts.rule()), new EmptyIllustration(EmptyIllustration::Kind::rule));
    m_empty->setObjectName(u"addedRulesEmpty"_s);
    m_stack->addWidget(listHost);
    m_stack->addWidget(m_empty);
    m_scaffold->setBody(body);

    m_list->onSelected = [this](RuleId id) { toggleSelected(id); };
    m_list->onEdit = [this](const Rule &rule) { QCoro::connect(openRuleDialog(rule), this, [] {}); };
    m_list->onInfo = [this](const QString &message) {
        if (!m_services.global)
            return;
        const AppLocalizations l10n = AppLocalizations::current();
        QCoro::connect(m_services.global->ui().showMessage(l10n.tip(), message, l10n.confirm(), false), this,
            [](const std::optional<bool> &) {});
    };
    m_list->onMoved = [this](int from, int to) {
        try {
            m_services.container->notifier(globalRulesProvider).order(from, to);
        } catch (const std::exception &error) {
            if (m_services.global)
                m_services.global->log(
                    u"Moving a rule failed: "_s + QString::fromUtf8(error.what()), LogLevel::warning);
        }
    };

    StateContainer &container = *m_services.container;
    m_subscriptions.push_back(container.listen(
        globalRulesProvider, this,
        [this](const AsyncValue<SharedList<Rule>> &rules) {
            const SharedList<Rule> list = rules.value().value_or(SharedList<Rule>());
            m_list->setRules(list);
            m_stack->setCurrentWidget(list.isEmpty() ? m_empty : m_stack->widget(0));
        },
        StateListen::fireImmediately));
    m_subscriptions.push_back(container.listen(
        itemsProvider(m_selectionKey), this,
        [this](const Shared<QVariantList> &items) {
            const QSet<RuleId> ids = addedRuleIds(items);
            m_list->setSelectedIds(ids);
            rebuildActions(!ids.isEmpty());
        },
        StateListen::fireImmediately));
}

AddedRulesView::~AddedRulesView() = default;

QSet<RuleId> AddedRulesView::selection() const
{
    return addedRuleIds(m_services.container->read(itemsProvider(m_selectionKey)));
}

void AddedRulesView::setSelection(const QSet<RuleId> &ids)
{
    QVariantList items;
    for (const RuleId id : ids)
        items.append(QVariant::fromValue(id.value()));
    m_services.container->notifier(itemsProvider(m_selectionKey)).setValue(Shared<QVariantList>(items));
}

void AddedRulesView::toggleSelected(RuleId id)
{
    QSet<RuleId> ids = selection();
    if (!ids.remove(id))
        ids.insert(id);
    setSelection(ids);
}

void AddedRulesView::selectAll()
{
    QSet<RuleId> all;
    const auto rules = m_services.container->read(globalRulesProvider);
    for (const Rule &rule : rules.value().value_or(SharedList<Rule>()))
        all.insert(rule.id);
    setSelection(selection().contains(all) ? QSet<RuleId>() : all);
}

QCoro::Task<> AddedRulesView::deleteSelected()
{
    if (!m_services.global)
        co_return;
    QPointer<AddedRulesView> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto asking
        = m_services.global->ui().showMessage(texts.tip(), texts.deleteMultipTip(texts.rule()), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || answer != true)
        co_return;
    const QSet<RuleId> ids = self->selection();
    self->m_services.container->notifier(globalRulesProvider).delAll(ids);
    self->setSelection({});
}

QCoro::Task<> AddedRulesView::openRuleDialog(std::optional<Rule> rule)
{
    if (!m_services.global)
        co_return;
    QPointer<AddedRulesView> self(this);
    const std::function<qint64()> newId = m_services.newId;
    auto showing = m_services.global->showCommonDialog<Rule>(
        [rule, newId](QWidget *parent) { return new AddOrEditRuleDialog(rule, newId, parent); });
    const std::optional<Rule> result = co_await std::move(showing);
    if (!self || !result)
        co_return;
    try {
        // An edited rule comes back with its order key, so it keeps its place.
        self->m_services.container->notifier(globalRulesProvider).put(*result);
    } catch (const std::exception &error) {
        self->m_services.global->log(u"Storing a rule failed: "_s + QString::fromUtf8(error.what()), LogLevel::warning);
    }
}

bool AddedRulesView::handleBack()
{
    if (!selection().isEmpty()) {
        setSelection({});
        return false;
    }
    if (m_services.reapplyRulesSoon)
        m_services.reapplyRulesSoon();
    return true;
}

void AddedRulesView::rebuildActions(bool selecting)
{
    if (m_actionsSelecting == selecting)
        return;
    m_actionsSelecting = selecting;
    const AppLocalizations texts = AppLocalizations::current();
    QPointer<AddedRulesView> self(this);
    QList<QWidget *> actions;
    if (selecting) {
        auto *remove = new material::IconButton(material::Icon::delete_, material::IconButtonVariant::tonal);
        remove->setDensity(-2);
        remove->setObjectName(u"deleteSelectedAddedRulesButton"_s);
        remove->setToolTip(texts.delete_());
        connect(remove, &QAbstractButton::clicked, this, [self] {
            if (self)
                QCoro::connect(self->deleteSelected(), self.data(), [] {});
        });
        actions.append(remove);
        auto *all
            = addedRulesButton(texts.selectAll(), material::ButtonVariant::filled, u"selectAllAddedRulesButton"_s);
        connect(all, &QAbstractButton::clicked, this, [self] {
            if (self)
                self->selectAll();
        });
        actions.append(all);
    } else {
        auto *add = addedRulesButton(texts.add(), material::ButtonVariant::tonal, u"addAddedRuleButton"_s);
        connect(add, &QAbstractButton::clicked, this, [self] {
            if (self)
                QCoro::connect(self->openRuleDialog({}), self.data(), [] {});
        });
        actions.append(add);
    }
    m_scaffold->setActions(genActions(actions, 2));
}
