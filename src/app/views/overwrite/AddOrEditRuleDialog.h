#pragma once

#include <QCoroTask>

#include <functional>
#include <optional>

#include "models/Rule.h"
#include "widgets/CommonDialog.h"

class QAbstractButton;
class QMenu;
class QWidget;
class SettingTextCard;

namespace material
{
    class Button;
    class TextField;
}

/// Adds or edits one rule of an added-rules list. Closes with the rule
/// (a QVariant holding a Rule) on Confirm; stores nothing itself.
class AddOrEditRuleDialog final : public CommonDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddOrEditRuleDialog)

public:
    /// `rule` absent: a new rule, whose id `newId` draws.
    AddOrEditRuleDialog(std::optional<Rule> rule, std::function<qint64()> newId, QWidget *parent = nullptr);

    /// The targets offered in the target menu: DIRECT, REJECT, MATCH.
    [[nodiscard]] static QStringList targetEntries();

    [[nodiscard]] RuleAction ruleAction() const { return m_ruleAction; }
    void setRuleAction(RuleAction action);
    [[nodiscard]] bool noResolve() const { return m_noResolve; }
    [[nodiscard]] bool src() const { return m_src; }
    [[nodiscard]] material::Button *typeButton() const { return m_typeButton; }
    [[nodiscard]] material::TextField *contentField() const { return m_content; }
    [[nodiscard]] material::TextField *targetField() const { return m_target; }
    [[nodiscard]] QAbstractButton *confirmButton() const { return m_confirm; }
    /// The parameter cards, shown only for the types that take parameters.
    [[nodiscard]] QWidget *paramsRow() const { return m_params; }
    [[nodiscard]] QMenu *targetMenu() const { return m_targetMenu; }

    /// Offers the types in a dialog; a choice replaces the type.
    QCoro::Task<> chooseType();
    void toggleNoResolve();
    void toggleSrc();
    /// Checks the fields; closes with the rule when they pass.
    void submit();
    /// The rule the form describes now.
    [[nodiscard]] Rule currentRule() const;

private:
    void refreshParams();

    std::optional<Rule> m_rule;
    std::function<qint64()> m_newId;
    RuleAction m_ruleAction = RuleAction::DOMAIN;
    bool m_noResolve = false;
    bool m_src = false;
    material::Button *m_typeButton;
    material::TextField *m_content;
    material::TextField *m_target;
    QMenu *m_targetMenu;
    QWidget *m_params;
    SettingTextCard *m_srcCard;
    SettingTextCard *m_noResolveCard;
    QAbstractButton *m_confirm;
};

Q_DECLARE_METATYPE(Rule)
