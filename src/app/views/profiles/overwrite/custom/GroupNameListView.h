#pragma once

#include <QAbstractListModel>
#include <QListView>

#include <functional>
#include <optional>

#include "enum/Enums.h"

class QTimer;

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
class NameListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NameListModel)

public:
    explicit NameListModel(QObject *parent = nullptr);

    void setEntries(QList<NameListEntry> entries);
    [[nodiscard]] const QList<NameListEntry> &entries() const { return m_entries; }
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<NameListEntry> m_entries;
};

/// A painted list of names, so thousands of candidates stay cheap. Member
/// rows have a remove button on the leading side and a drag handle (press
/// and hold) on the trailing side; candidate rows an add button on the
/// trailing side.
class GroupNameListView final : public QListView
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

    static constexpr int sideMargin = 16;
    static constexpr int holdToDragMs = 400;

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
    void dropRow(int from, int gap);

    /// The remove or add button of a row.
    std::function<void(const NameListEntry &)> onButton;
    /// The info button of an invalid row.
    std::function<void(const NameListEntry &)> onInfo;
    /// A drop: old and new index among the name rows (reorderable-list convention).
    std::function<void(int oldIndex, int newIndex)> onMoved;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class GroupNameRowDelegate;
    [[nodiscard]] int nameIndex(int row) const;
    [[nodiscard]] int gapAt(int y) const;

    Mode m_mode;
    NameListModel *m_model;
    QTimer *m_holdTimer;
    std::optional<int> m_pressedRow;
    std::optional<int> m_dragRow;
    int m_dropGap = -1;
};

/// The fixed height of a name row.
[[nodiscard]] int groupNameRowHeight();
