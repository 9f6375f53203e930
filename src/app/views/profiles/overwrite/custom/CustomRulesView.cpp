#include "views/profiles/overwrite/custom/CustomRulesView.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QUuid>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "providers/OverrideEditorState.h"
#include "providers/RuntimeState.h"
#include "providers/StoredLists.h"
#include "views/overwrite/RuleListView.h"
#include "views/profiles/overwrite/custom/RuleEditorSheet.h"
#include "widgets/CommonScaffold.h"
#include "widgets/NullStatus.h"

using namespace Qt::StringLiterals;

namespace
{
    QSet<RuleId> customRuleIds(const Shared<QVariantList> &items)
    {
        QSet<RuleId> ids;
        ids.reserve(items->size());
        for (const QVariant &item : *items)
            ids.insert(RuleId(item.toLongLong()));
        return ids;
    }

    Shared<QVariantList> customRuleItems(const QSet<RuleId> &ids)
    {
        QVariantList items;
        items.reserve(ids.size());
        for (const RuleId id : ids)
            items.append(QVariant::fromValue(id.value()));
        return Shared<QVariantList>(std::move(items));
    }

    material::Button *customRulesButton(const QString &text, material::ButtonVariant variant, const QString &name)
    {
        auto *button = new material::Button(text, variant);
        button->setDensity(-2);
        button->setObjectName(name);
        return button;
    }
}

CustomRulesView::CustomRulesView(CustomOverrideServices services, ProfileId profileId, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_profileId(profileId)
    , m_selectionKey(u"customRules-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_scaffold(new CommonScaffold)
    , m_list(new RuleListView(RuleListView::Kind::item))
    , m_bodyStack(new QStackedLayout)
{
    setObjectName(u"customRulesView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);
    m_scaffold->setTitle(texts.rule());

    auto *body = new QWidget;
    body->setObjectName(u"customRulesBody"_s);
    body->setLayout(m_bodyStack);
    auto *listHost = new QWidget;
    auto *listColumn = new QVBoxLayout(listHost);
    listColumn->setContentsMargins(0, 12, 0, 24);
    m_list->setObjectName(u"customRulesList"_s);
    m_list->setAllowMatchTarget(false);
    m_list->setReorderable(true);
    listColumn->addWidget(m_list);
    m_empty = new NullStatus(texts.ruleEmpty(), new EmptyIllustration(EmptyIllustration::Kind::data));
    m_empty->setObjectName(u"customRulesEmpty"_s);
    m_bodyStack->addWidget(m_empty);
    m_bodyStack->addWidget(listHost);
    m_scaffold->setBody(body);

    m_list->setCheckInvalid([this](const Rule &rule) { return isInvalid(rule); });
    m_list->onSelected = [this](RuleId id) { toggleSelected(id); };
    m_list->onEdit = [this](const Rule &rule) { openEditor(rule); };
    m_list->onMoved = [this](int from, int to) { moveRule(from, to); };
    m_list->onInfo = [this](const QString &message) {
        if (!m_services.global)
            return;
        const AppLocalizations l10n = AppLocalizations::current();
        QCoro::connect(m_services.global->ui().showMessage(l10n.tip(), message, l10n.confirm(), false), this,
            [](const std::optional<bool> &) {});
    };

    StateContainer &container = *m_services.container;
    m_subscriptions.push_back(container.listen(
        profileCustomRulesProvider(m_profileId), this,
        [this, listHost](const AsyncValue<SharedList<Rule>> &rules) {
            const SharedList<Rule> list = rules.value().value_or(SharedList<Rule>());
            m_list->setRules(list);
            m_bodyStack->setCurrentWidget(list.isEmpty() ? m_empty : listHost);
        },
        StateListen::fireImmediately));
    m_subscriptions.push_back(container.listen(
        customOverwriteDateProvider(m_profileId), this,
        [this](const CustomOverwriteDate &names) {
            if (names.ruleTargets == m_ruleTargets && names.subRules == m_subRules)
                return;
            m_ruleTargets = names.ruleTargets;
            m_subRules = names.subRules;
            m_list->viewport()->update();
        },
        StateListen::fireImmediately));
    m_subscriptions.push_back(container.listen(
        itemsProvider(m_selectionKey), this,
        [this](const Shared<QVariantList> &items) {
            const QSet<RuleId> ids = customRuleIds(items);
            m_list->setSelectedIds(ids);
            rebuildActions(!ids.isEmpty());
        },
        StateListen::fireImmediately));
}

CustomRulesView::~CustomRulesView() = default;

bool CustomRulesView::isInvalid(const Rule &rule) const
{
    if (rule.ruleAction == RuleAction::SUB_RULE)
        return !rule.subRule || !m_subRules.contains(*rule.subRule);
    return !rule.ruleTarget || !m_ruleTargets.contains(*rule.ruleTarget);
}

QSet<RuleId> CustomRulesView::selection() const
{
    return customRuleIds(m_services.container->read(itemsProvider(m_selectionKey)));
}

void CustomRulesView::setSelection(const QSet<RuleId> &ids)
{
    m_services.container->notifier(itemsProvider(m_selectionKey)).setValue(customRuleItems(ids));
}

void CustomRulesView::toggleSelected(RuleId id)
{
    QSet<RuleId> ids = selection();
    if (!ids.remove(id))
        ids.insert(id);
    setSelection(ids);
}

void CustomRulesView::selectAll()
{
    QSet<RuleId> all;
    const SharedList<Rule> rules = m_list->rules()->rules();
    all.reserve(rules->size());
    for (const Rule &rule : *rules)
        all.insert(rule.id);
    setSelection(selection().contains(all) ? QSet<RuleId>() : all);
}

QCoro::Task<> CustomRulesView::deleteSelected()
{
    if (!m_services.global)
        co_return;
    QPointer<CustomRulesView> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto asking
        = m_services.global->ui().showMessage(texts.tip(), texts.deleteMultipTip(texts.rule()), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || answer != true)
        co_return;
    const QSet<RuleId> ids = self->selection();
    self->m_services.container->notifier(profileCustomRulesProvider(self->m_profileId)).delAll(ids);
    self->setSelection({});
}

RuleEditorSheet *CustomRulesView::openEditor(std::optional<Rule> rule)
{
    auto *sheet = new RuleEditorSheet(m_services, m_profileId, rule.value_or(Rule::init()));
    const bool narrow = m_services.container->read(isMobileViewProvider);
    QCoro::connect(sheet->open(this, narrow), this, [](const QVariant &) {});
    return sheet;
}

void CustomRulesView::moveRule(int oldIndex, int newIndex)
{
    try {
        m_services.container->notifier(profileCustomRulesProvider(m_profileId)).order(oldIndex, newIndex);
    } catch (const std::exception &error) {
        if (m_services.global)
            m_services.global->log(u"Moving a rule failed: "_s + QString::fromUtf8(error.what()), LogLevel::warning);
    }
}

void CustomRulesView::rebuildActions(bool selecting)
{
    if (m_selecting == selecting)
        return;
    m_selecting = selecting;
    const AppLocalizations texts = AppLocalizations::current();
    QList<QWidget *> actions;
    if (selecting) {
        auto *remove = new material::IconButton(material::Icon::delete_, material::IconButtonVariant::tonal);
        remove->setDensity(-2);
        remove->setObjectName(u"deleteSelectedCustomRulesButton"_s);
        remove->setToolTip(texts.delete_());
        connect(remove, &QAbstractButton::clicked, this, [this] { QCoro::connect(deleteSelected(), this, [] {}); });
        actions.append(remove);
        auto *all
            = customRulesButton(texts.selectAll(), material::ButtonVariant::filled, u"selectAllCustomRulesButton"_s);
        // Queued: clearing the selection replaces this very button.
        connect(all, &QAbstractButton::clicked, this, &CustomRulesView::selectAll, Qt::QueuedConnection);
        actions.append(all);
    } else {
        auto *add = customRulesButton(texts.add(), material::ButtonVariant::tonal, u"addCustomRuleButton"_s);
        connect(add, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt); });
        actions.append(add);
    }
    m_scaffold->setActions(actions);
}
