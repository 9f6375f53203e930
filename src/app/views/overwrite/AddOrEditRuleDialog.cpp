/*
 * Builds a form for one rule and hands the result back through the dialog's own closing value. The
 * type and the two flags live in members, while content and target stay in their text fields until
 * currentRule() gathers both kinds of state into a Rule. A change of type or flag ends in
 * refreshParams(), which copies the members to the button and cards, so the widgets follow the
 * members and not the other way round. submit() either marks the empty fields and leaves the
 * dialog open, or dismisses it with the rule.
 */
#include "views/overwrite/AddOrEditRuleDialog.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/TextField.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "widgets/CommonCard.h"
#include "widgets/InputDialogs.h"
#include "widgets/WrapLayout.h"

using namespace Qt::StringLiterals;

namespace
{
    void ruleDialogSpace(QVBoxLayout *column, int height)
    {
        column->addSpacing(height);
    }
}

// The title is chosen from `rule` while it is still intact, because the base class is initialised
// before m_rule moves from the parameter. The body must therefore ask m_rule, not `rule`.
AddOrEditRuleDialog::AddOrEditRuleDialog(std::optional<Rule> rule, std::function<qint64()> newId, QWidget *parent)
    : CommonDialog(rule ? widgetTexts().editRule() : widgetTexts().addRule(), new QWidget, {}, std::nullopt, parent)
    , m_rule(std::move(rule))
    , m_newId(std::move(newId))
    , m_typeButton(new material::Button(QString(), material::ButtonVariant::tonal))
    , m_content(new material::TextField(widgetTexts().content(), material::TextFieldVariant::outlined))
    , m_target(new material::TextField(widgetTexts().ruleTarget(), material::TextFieldVariant::outlined))
    , m_targetMenu(new QMenu(this))
    , m_params(new QWidget)
{
    setObjectName(u"addOrEditRuleDialog"_s);
    const AppLocalizations texts = widgetTexts();
    if (m_rule) {
        m_ruleAction = m_rule->ruleAction;
        m_noResolve = m_rule->noResolve;
        m_src = m_rule->src;
    } else {
        // The first offered type is the default; DOMAIN stands in when addedRuleActions() is
        // empty. Both flags keep the false of their initialisers.
        m_ruleAction = addedRuleActions().value(0, RuleAction::DOMAIN);
    }

    auto *column = new QVBoxLayout(child());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    m_typeButton->setObjectName(u"ruleTypeButton"_s);
    // The completion callback is empty because the coroutine applies the choice itself.
    connect(m_typeButton, &QAbstractButton::clicked, this, [this] { QCoro::connect(chooseType(), this, [] {}); });
    column->addWidget(m_typeButton, 0, Qt::AlignLeft);
    ruleDialogSpace(column, 24);

    m_content->setObjectName(u"ruleContentField"_s);
    m_content->setText(m_rule ? m_rule->content.value_or(QString()) : QString());
    connect(m_content, &material::TextField::submitted, this, &AddOrEditRuleDialog::submit);
    column->addWidget(m_content);
    ruleDialogSpace(column, 24);

    m_target->setObjectName(u"ruleTargetField"_s);
    m_target->setFixedWidth(200);
    // A new rule starts with the first preset. An edited rule without a target shows an empty
    // field, which submit() then reports.
    m_target->setText(m_rule ? m_rule->ruleTarget.value_or(QString()) : targetEntries().constFirst());
    m_target->setTrailingIcon(material::Icon::arrowDropDown);
    m_targetMenu->setObjectName(u"ruleTargetMenu"_s);
    m_targetMenu->setMaximumHeight(250);
    for (const QString &entry : targetEntries()) {
        QAction *action = m_targetMenu->addAction(entry);
        // Copies the entry, since the list it refers to is gone once the loop ends. The menu only
        // fills the field, which drops any error left from an earlier submit.
        connect(action, &QAction::triggered, this, [this, entry] {
            m_target->setText(entry);
            m_target->setErrorText(QString());
        });
    }
    connect(m_target, &material::TextField::trailingIconClicked, this,
        [this] { m_targetMenu->popup(m_target->mapToGlobal(QPoint(0, m_target->height()))); });
    connect(m_target, &material::TextField::submitted, this, &AddOrEditRuleDialog::submit);
    column->addWidget(m_target, 0, Qt::AlignLeft);

    m_params->setObjectName(u"ruleParamsRow"_s);
    auto *paramsColumn = new QVBoxLayout(m_params);
    // The gap of 20 above the cards belongs to the row itself, so it disappears with the row when
    // the type has no parameters.
    paramsColumn->setContentsMargins(0, 20, 0, 0);
    auto *wrapHost = new QWidget;
    auto *wrap = new WrapLayout(wrapHost, 8, 8);
    wrap->setContentsMargins(0, 0, 0, 0);
    // The card callbacks only flip the member; the selected look comes from refreshParams().
    m_srcCard = new SettingTextCard(texts.sourceIp(), m_src, [this] { toggleSrc(); });
    m_srcCard->setObjectName(u"ruleSourceIpCard"_s);
    m_noResolveCard = new SettingTextCard(texts.noResolve(), m_noResolve, [this] { toggleNoResolve(); });
    m_noResolveCard->setObjectName(u"ruleNoResolveCard"_s);
    wrap->addWidget(m_srcCard);
    wrap->addWidget(m_noResolveCard);
    paramsColumn->addWidget(wrapHost);
    column->addWidget(m_params);
    ruleDialogSpace(column, 20);

    auto *confirm = new material::Button(texts.confirm(), material::ButtonVariant::text);
    confirm->setObjectName(u"ruleConfirmButton"_s);
    connect(confirm, &QAbstractButton::clicked, this, &AddOrEditRuleDialog::submit);
    m_confirm = confirm;
    setActions({ confirm });
    // Has to follow the creation of both cards: refreshParams() dereferences them, and those
    // pointers have no value before the assignments above.
    refreshParams();
}

// The order matters: the first entry is also the default target of a new rule, so the list must
// not be empty.
QStringList AddOrEditRuleDialog::targetEntries()
{
    QStringList entries;
    for (const RuleTarget target : { RuleTarget::DIRECT, RuleTarget::REJECT })
        entries.append(enumName(target));
    entries.append(u"MATCH"_s);
    return entries;
}

void AddOrEditRuleDialog::setRuleAction(RuleAction action)
{
    m_ruleAction = action;
    refreshParams();
}

QCoro::Task<> AddOrEditRuleDialog::chooseType()
{
    // The dialog may be destroyed while the coroutine waits for an answer, so a guarded pointer is
    // taken before the wait and tested after it.
    QPointer<AddOrEditRuleDialog> self(this);
    QVariantList options;
    for (const RuleAction action : addedRuleActions())
        options.append(enumName(action));
    // Options travel as enum names and are only displayed as keywords. The chosen name can thus be
    // turned back into a RuleAction below, whatever the keyword looks like.
    auto *dialog
        = new OptionsDialog(widgetTexts().ruleName(), options, enumName(m_ruleAction), [](const QVariant &option) {
              const std::optional<RuleAction> action = enumFromName<RuleAction>(option.toString());
              return action ? keyword(*action) : option.toString();
          });
    dialog->setObjectName(u"ruleTypeDialog"_s);
    auto showing = showCommonDialog(this, dialog);
    const QVariant chosen = co_await std::move(showing);
    // `self` is tested before any member is touched. An invalid QVariant means that no type was
    // chosen, and the current one stays.
    if (!self || !chosen.isValid())
        co_return;
    if (const std::optional<RuleAction> action = enumFromName<RuleAction>(chosen.toString()))
        self->setRuleAction(*action);
}

void AddOrEditRuleDialog::toggleNoResolve()
{
    m_noResolve = !m_noResolve;
    refreshParams();
}

void AddOrEditRuleDialog::toggleSrc()
{
    m_src = !m_src;
    refreshParams();
}

// Hiding the row does not reset the flags, so switching to a type without parameters and back
// brings the same selection back.
void AddOrEditRuleDialog::refreshParams()
{
    m_typeButton->setText(keyword(m_ruleAction));
    m_params->setVisible(hasParams(m_ruleAction));
    m_srcCard->card()->setSelected(m_src);
    m_noResolveCard->card()->setSelected(m_noResolve);
}

Rule AddOrEditRuleDialog::currentRule() const
{
    Rule rule;
    // An edited rule keeps its id. For a new one each call runs m_newId again, so two calls can
    // yield two ids; submit() calls this once, after its checks. Without a generator the id is -1.
    rule.id = m_rule ? m_rule->id : RuleId(m_newId ? m_newId() : -1);
    rule.ruleAction = m_ruleAction;
    rule.content = m_content->text();
    rule.ruleTarget = m_target->text();
    rule.noResolve = m_noResolve;
    rule.src = m_src;
    // An edited rule keeps its place in its list.
    if (m_rule)
        rule.order = m_rule->order;
    return rule;
}

void AddOrEditRuleDialog::submit()
{
    const AppLocalizations texts = widgetTexts();
    const QString contentError = m_content->text().isEmpty() ? texts.emptyTip(texts.content()) : QString();
    const QString targetError = m_target->text().isEmpty() ? texts.emptyTip(texts.ruleTarget()) : QString();
    // Both errors are set before the early return, so two empty fields are marked at once; an
    // empty string clears the mark of a field filled since the last attempt.
    m_content->setErrorText(contentError);
    m_target->setErrorText(targetError);
    if (!contentError.isEmpty() || !targetError.isEmpty())
        return;
    dismiss(QVariant::fromValue(currentRule()));
}
