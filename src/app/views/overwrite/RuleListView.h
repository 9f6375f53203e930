#pragma once

#include <QAbstractListModel>
#include <QSet>

#include <functional>

#include "models/Rule.h"
#include "models/Shared.h"
#include "views/overwrite/RuleItem.h"
#include "widgets/PaintedGroupListView.h"

/// The rules of a list, one row each; the display text is the rule line.
class RuleListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuleListModel)

public:
    static constexpr int ruleIdRole = Qt::UserRole + 1;

    explicit RuleListModel(QObject *parent = nullptr);

    void setRules(SharedList<Rule> rules);
    [[nodiscard]] const SharedList<Rule> &rules() const { return m_rules; }
    [[nodiscard]] const Rule &rule(int row) const { return m_rules->at(row); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    SharedList<Rule> m_rules;
};

/// A list of rules painted row by row at the fixed extent ruleItemHeight(),
/// so lists of thousands stay cheap. Two kinds: RuleItem rows (selection,
/// validity marking, press-and-hold reordering) and RuleStatusItem rows (a
/// switch per rule).
class RuleListView final : public PaintedGroupListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuleListView)

public:
    enum class Kind
    {
        item,
        status,
    };

    /// Where a press lands on a row.
    enum class Part
    {
        none,
        body,
        checkBox,
        info,
        toggle,
    };

    explicit RuleListView(Kind kind, QWidget *parent = nullptr);
    ~RuleListView() override;

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] RuleListModel *rules() const { return m_model; }
    void setRules(SharedList<Rule> rules);
    /// Selected rule ids; a non-empty selection puts the rows in selection mode.
    void setSelectedIds(QSet<RuleId> ids);
    [[nodiscard]] const QSet<RuleId> &selectedIds() const { return m_selected; }
    /// Rules whose switch is off (status rows).
    void setDisabledIds(QSet<RuleId> ids);
    void setAllowMatchTarget(bool allow);
    void setCheckInvalid(RuleInvalidCheck check);
    /// Whether rows may be dragged to a new place.
    void setReorderable(bool reorderable) { m_reorderable = reorderable; }

    /// The row as a RuleItem, wired to this list's callbacks.
    [[nodiscard]] RuleItem itemAt(int row) const;
    [[nodiscard]] RuleStatusItem statusItemAt(int row) const;
    /// The painted place of a part of a row, in viewport coordinates.
    [[nodiscard]] QRect partRect(int row, Part part) const;
    [[nodiscard]] Part partAt(const QPoint &point, int row) const;
    /// Moves row `from` into the gap before row `gap` (counted before the
    /// removal), as a drop does; a drop in place does nothing.
    void dropRow(int from, int gap) override;
    /// `text` in at most `lines` lines of `width`, the last one cut with an
    /// ellipsis when it does not fit.
    [[nodiscard]] static QString elidedLines(const QString &text, const QFont &font, qreal width, int lines);

    std::function<void(RuleId)> onSelected;
    std::function<void(const Rule &)> onEdit;
    std::function<void(int oldIndex, int newIndex)> onMoved;
    std::function<void(const Rule &, bool on)> onStatusChanged;
    /// The info button of an invalid row.
    std::function<void(const QString &message)> onInfo;

protected:
    [[nodiscard]] bool holdStartsDrag(int row, const QPoint &point) const override;
    void tapRow(int row, const QPoint &point, std::optional<int> pressedRow) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    Kind m_kind;
    RuleListModel *m_model;
    QSet<RuleId> m_selected;
    QSet<RuleId> m_disabled;
    bool m_allowMatchTarget = false;
    RuleInvalidCheck m_checkInvalid;
    bool m_reorderable = false;
};
