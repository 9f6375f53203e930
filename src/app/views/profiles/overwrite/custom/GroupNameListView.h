#pragma once

#include <functional>

#include "enum/Enums.h"
#include "widgets/PaintedGroupListView.h"
#include "widgets/RecordListModel.h"

/// One line of a name list: a gap, a section header or a name row.
struct NameListEntry
{
    enum class Kind
    {
        gap,
        header,
        row,
    };

    Kind kind = Kind::row;
    /// The row's name, or the header's title.
    QString name;
    QString subtitle;
    /// The section a row belongs to (the add pages have several).
    QString section;
    bool invalid = false;
    ItemPosition position = ItemPosition::startAndEnd;
    /// Of a gap.
    int height = 0;

    bool operator==(const NameListEntry &) const = default;
};

/// The entries of a name list; the display text is the name.
class NameListModel final : public RecordListModel<NameListEntry>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NameListModel)

public:
    explicit NameListModel(QObject *parent = nullptr);

    void setEntries(QList<NameListEntry> entries);
    [[nodiscard]] const QList<NameListEntry> &entries() const { return items(); }
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
};

/// A painted list of names, so thousands of candidates stay cheap. Member
/// rows have a remove button on the leading side and a drag handle (press
/// and hold) on the trailing side; candidate rows an add button on the
/// trailing side.
class GroupNameListView final : public PaintedGroupListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupNameListView)

public:
    enum class Mode
    {
        members,
        candidates,
    };

    enum class Part
    {
        none,
        body,
        button,
        info,
        handle,
    };

    explicit GroupNameListView(Mode mode, QWidget *parent = nullptr);

    [[nodiscard]] Mode mode() const { return m_mode; }
    [[nodiscard]] NameListModel *model() const { return m_model; }
    void setEntries(QList<NameListEntry> entries);
    [[nodiscard]] const QList<NameListEntry> &entries() const { return m_model->entries(); }
    /// The model row of the named row, or -1.
    [[nodiscard]] int rowOf(const QString &name, const QString &section = {}) const;

    [[nodiscard]] QRect partRect(int row, Part part) const;
    [[nodiscard]] Part partAt(const QPoint &point, int row) const;
    /// Moves member row `from` into the gap before row `gap` (counted with
    /// the dragged row still in place), as a drop does.
    void dropRow(int from, int gap) override;

    /// The remove or add button of a row.
    std::function<void(const NameListEntry &)> onButton;
    /// The info button of an invalid row.
    std::function<void(const NameListEntry &)> onInfo;
    /// A drop: old and new index among the name rows (reorderable-list convention).
    std::function<void(int oldIndex, int newIndex)> onMoved;

protected:
    [[nodiscard]] bool holdStartsDrag(int row, const QPoint &point) const override;
    void tapRow(int row, const QPoint &point, std::optional<int> pressedRow) override;
    bool viewportEvent(QEvent *event) override;

private:
    [[nodiscard]] int nameIndex(int row) const;

    Mode m_mode;
    NameListModel *m_model;
};

/// The fixed height of a name row.
[[nodiscard]] int groupNameRowHeight();
