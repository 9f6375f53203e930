#pragma once

#include <QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "models/Rule.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "views/profiles/overwrite/custom/CustomContent.h"

class AdaptiveSheetScaffold;
#include "widgets/PagedSheet.h"
class QLineEdit;
class QVBoxLayout;

/// The editor page of the rule editor sheet: the rule's type, content (or
/// rule set), target (or sub-rule), its options and, for a stored rule,
/// Delete. Shows the sheet's edit buffer; every change goes to the buffer.
class RuleEditorPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuleEditorPage)

public:
    explicit RuleEditorPage(class RuleEditorSheet &sheet, QWidget *parent = nullptr);

    /// Shows `rule`: the sections are laid out again when the type changes.
    void showRule(const Rule &rule);
    /// Lays the rows out again (the profile's names changed).
    void refresh();
    [[nodiscard]] AdaptiveSheetScaffold *scaffold() const { return m_scaffold; }

private:
    void layoutRows(const Rule &rule);

    RuleEditorSheet &m_sheet;
    AdaptiveSheetScaffold *m_scaffold;
    QVBoxLayout *m_sections;
    std::optional<Rule> m_lastShown;
    QPointer<QLineEdit> m_content;
};

/// The sheet that adds a custom rule to a profile or edits one. Editing
/// changes only its own buffer; Save puts the rule into the profile's custom
/// rules; leaving with changes asks whether to save them.
class RuleEditorSheet final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuleEditorSheet)

public:
    /// The selector pages.
    enum class Selector
    {
        type,
        target,
        ruleSet,
        subRule,
    };

    RuleEditorSheet(CustomOverrideServices services, ProfileId profileId, const Rule &seed);
    ~RuleEditorSheet() override;

    /// Opens over the window of `context`; completes once closed.
    QCoro::Task<QVariant> open(QWidget *context, bool narrow);

    [[nodiscard]] PagedSheet *sheet() const { return m_sheet; }
    [[nodiscard]] RuleEditorPage *page() const { return m_page; }
    [[nodiscard]] ProfileId profileId() const { return m_profileId; }
    [[nodiscard]] GlobalState *global() const { return m_services.global; }
    [[nodiscard]] StateContainer &container() const { return *m_services.container; }

    /// The rule in the buffer, and the one the sheet opened with.
    [[nodiscard]] Rule rule() const;
    [[nodiscard]] const Rule &originRule() const { return m_origin; }
    /// Replaces the buffer with `update(rule)` when that differs.
    void updateRule(const std::function<Rule(Rule)> &update);
    [[nodiscard]] bool isChanged() const { return rule() != m_origin; }
    /// Whether the buffer's target is one the profile knows (case counts).
    [[nodiscard]] bool isTargetValid() const;

    /// Pushes a selector page and puts what it returns into the buffer.
    QCoro::Task<> select(Selector selector);
    /// Checks and stores the buffer's rule; false (after saying why) when refused.
    bool saveRule();
    /// The check icon: saves, then closes the sheet.
    void saveAndClose();
    /// Asks, then deletes the stored rule and closes without the save question.
    QCoro::Task<> deleteRule();

signals:
    void ruleChanged(const Rule &rule);

private:
    [[nodiscard]] QWidget *selectorPage(Selector selector);
    void showMessage(const QString &message);

    CustomOverrideServices m_services;
    ProfileId m_profileId;
    StateServices m_bufferServices;
    std::unique_ptr<StateContainer> m_buffer;
    Rule m_origin;
    QPointer<PagedSheet> m_sheet;
    RuleEditorPage *m_page;
    std::vector<StateSubscription> m_subscriptions;
};
