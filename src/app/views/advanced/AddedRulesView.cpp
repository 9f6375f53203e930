/*
 * Shows the global added rules and connects the list, the selection header and the rule dialog to
 * one provider. Changes go out through the header's notifier, and the provider listener brings the
 * stored rules back into the list body, so the page keeps no copy of its own. Leaving the page
 * through a back gesture triggers the re-application of the rules.
 */
#include "views/advanced/AddedRulesView.h"

#include "actions/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "providers/StoredLists.h"
#include "views/overwrite/RuleListBody.h"
#include "views/overwrite/RuleListView.h"
#include "views/overwrite/RuleSelectionHeader.h"
#include "widgets/AskingPopScope.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/NullStatus.h"

using namespace Qt::StringLiterals;

AddedRulesView::AddedRulesView(AddedRulesViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_scaffold(new CommonScaffold)
    , m_list(new RuleListView(RuleListView::Kind::item))
{
    setObjectName(u"addedRulesView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    m_scaffold->setTitle(texts.addedRules());
    // handleBack decides through its return value whether the page may close: false keeps it open.
    auto *pop = askingPopScope(this, &AddedRulesView::handleBack, m_scaffold);
    pop->setObjectName(u"addedRulesPopScope"_s);
    fillWith(this, pop);

    m_list->setObjectName(u"globalAddedRulesList"_s);
    m_list->setReorderable(true);
    auto *empty = new NullStatus(texts.nullTip(texts.rule()), new EmptyIllustration(EmptyIllustration::Kind::rule));
    empty->setObjectName(u"addedRulesEmpty"_s);
    m_body = new RuleListBody(m_list, empty, QMargins(0, 16, 0, 16));
    m_scaffold->setBody(m_body);

    m_list->onEdit = [this](const Rule &rule) { QCoro::connect(openRuleDialog(rule), this, [] {}); };

    StateContainer &container = *m_services.container;
    // Firing at once fills the list during construction. While the provider has no value, an empty
    // list is shown.
    m_subscriptions.push_back(container.listen(
        globalRulesProvider, this,
        [this](const AsyncValue<SharedList<Rule>> &rules) {
            m_body->setRules(rules.value().value_or(SharedList<Rule>()));
        },
        StateListen::fireImmediately));
    m_selection = new RuleSelectionHeader(
        m_list, m_services.container, m_services.global,
        [](StateContainer &state) -> RuleListNotifier & { return state.notifier(globalRulesProvider); }, u"AddedRule"_s,
        this);
    // An empty optional asks for a new rule, whereas onEdit above passes the tapped one.
    m_selection->onAdd = [this] { QCoro::connect(openRuleDialog({}), this, [] {}); };
    m_selection->placeActions
        = [this](const QList<QWidget *> &actions) { m_scaffold->setActions(genActions(actions, 2)); };
    // Started last, after both callbacks are set, so that the header does not begin its work
    // without them.
    m_selection->start();
}

AddedRulesView::~AddedRulesView() = default;

QCoro::Task<> AddedRulesView::openRuleDialog(std::optional<Rule> rule)
{
    return m_selection->openRuleDialog(std::move(rule), m_services.newId);
}

// With rules selected, the first back gesture clears the selection and a second one leaves. The
// re-application is optional and is skipped when no function was given.
bool AddedRulesView::handleBack()
{
    if (!m_selection->selection().isEmpty()) {
        m_selection->setSelection({});
        return false;
    }
    if (m_services.reapplyRulesSoon)
        m_services.reapplyRulesSoon();
    return true;
}
