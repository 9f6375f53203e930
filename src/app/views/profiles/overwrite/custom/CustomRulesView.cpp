/*
 * Builds the page for one profile's custom rules: a reorderable list in a scaffold, with an empty
 * notice and a selection header that supplies the scaffold's actions. One container subscription
 * passes the stored rules to the body; another caches the known target and sub-rule names, against
 * which isInvalid() checks each rule it is given. Adding and editing both go through openEditor(),
 * which differs only in the rule it seeds the sheet with.
 */
#include "views/profiles/overwrite/custom/CustomRulesView.h"

#include "l10n/AppLocalizations.h"
#include "providers/OverrideEditorState.h"
#include "providers/RuntimeState.h"
#include "providers/StoredLists.h"
#include "views/overwrite/RuleListBody.h"
#include "views/overwrite/RuleListView.h"
#include "views/overwrite/RuleSelectionHeader.h"
#include "views/profiles/overwrite/custom/RuleEditorSheet.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/NullStatus.h"

using namespace Qt::StringLiterals;

CustomRulesView::CustomRulesView(CustomOverrideServices services, ProfileId profileId, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_profileId(profileId)
    , m_scaffold(new CommonScaffold)
    , m_list(new RuleListView(RuleListView::Kind::item))
{
    setObjectName(u"customRulesView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    fillWith(this, m_scaffold);
    m_scaffold->setTitle(texts.rule());

    m_list->setObjectName(u"customRulesList"_s);
    m_list->setAllowMatchTarget(false);
    m_list->setReorderable(true);
    auto *empty = new NullStatus(texts.ruleEmpty(), new EmptyIllustration(EmptyIllustration::Kind::data));
    empty->setObjectName(u"customRulesEmpty"_s);
    m_body = new RuleListBody(m_list, empty, QMargins(0, 12, 0, 24));
    m_body->setObjectName(u"customRulesBody"_s);
    m_scaffold->setBody(m_body);

    // The check reads the cached name sets when it is called, so a later change of names needs a
    // repaint but no new callback.
    m_list->setCheckInvalid([this](const Rule &rule) { return isInvalid(rule); });
    m_list->onEdit = [this](const Rule &rule) { openEditor(rule); };

    StateContainer &container = *m_services.container;
    m_subscriptions.push_back(container.listen(
        profileCustomRulesProvider(m_profileId), this,
        [this](const AsyncValue<SharedList<Rule>> &rules) {
            // Without a value, as while the rules are still loading, the body gets an empty list.
            m_body->setRules(rules.value().value_or(SharedList<Rule>()));
        },
        StateListen::fireImmediately));
    m_subscriptions.push_back(container.listen(
        customOverwriteDateProvider(m_profileId), this,
        [this](const CustomOverwriteDate &names) {
            // The provider also carries names this page doesn't use; a change in those alone must
            // not cause a repaint.
            if (names.ruleTargets == m_ruleTargets && names.subRules == m_subRules)
                return;
            m_ruleTargets = names.ruleTargets;
            m_subRules = names.subRules;
            // The rules themselves are unchanged here, only the verdict on them, so repainting the
            // visible rows is enough.
            m_list->viewport()->update();
        },
        StateListen::fireImmediately));
    m_selection = new RuleSelectionHeader(
        m_list, m_services.container, m_services.global,
        [profileId](StateContainer &state) -> RuleListNotifier & {
            return state.notifier(profileCustomRulesProvider(profileId));
        },
        u"CustomRule"_s, this);
    // Both callbacks are set before start(), so they are in place for anything it triggers.
    m_selection->onAdd = [this] { openEditor(std::nullopt); };
    m_selection->placeActions = [this](const QList<QWidget *> &actions) { m_scaffold->setActions(actions); };
    m_selection->start();
}

CustomRulesView::~CustomRulesView() = default;

bool CustomRulesView::isInvalid(const Rule &rule) const
{
    // A sub-rule entry is judged by its sub-rule name alone, every other action by its target. A
    // rule with target "A" is invalid once "A" leaves m_ruleTargets, and a missing name is invalid
    // too.
    if (rule.ruleAction == RuleAction::SUB_RULE)
        return !rule.subRule || !m_subRules.contains(*rule.subRule);
    return !rule.ruleTarget || !m_ruleTargets.contains(*rule.ruleTarget);
}

RuleEditorSheet *CustomRulesView::openEditor(std::optional<Rule> rule)
{
    auto *sheet = new RuleEditorSheet(m_services, m_profileId, rule.value_or(Rule::init()));
    const bool narrow = m_services.container->read(isMobileViewProvider);
    QCoro::connect(sheet->open(this, narrow), this, [](const QVariant &) {});
    return sheet;
}
