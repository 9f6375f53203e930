#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class CommonScaffold;
class QVBoxLayout;
class ReorderableColumn;

/// One entry of an edited list or map (the list page uses only the key).
struct EditorEntry
{
    QString key;
    QString value;

    bool operator==(const EditorEntry &) const = default;
};

/// Entries of an edited map, in the order the user left them.
using StringMapEntries = QList<std::pair<QString, QString>>;

/// What the list and map editors do to their working list, apart from the
/// screen: selection, select all, delete, reorder, add, edit and reset.
class EditorListModel final
{
public:
    explicit EditorListModel(QList<EditorEntry> items);

    [[nodiscard]] const QList<EditorEntry> &items() const { return m_items; }
    [[nodiscard]] const QList<EditorEntry> &originItems() const { return m_origin; }
    [[nodiscard]] const QSet<QString> &selection() const { return m_selection; }
    [[nodiscard]] bool isSelected(const QString &key) const { return m_selection.contains(key); }
    [[nodiscard]] bool isEditing() const { return !m_selection.isEmpty(); }
    [[nodiscard]] bool canDelete() const { return isEditing(); }
    /// The reset button shows while nothing is selected and the list differs from the opening one.
    [[nodiscard]] bool canReset() const { return !isEditing() && m_items != m_origin; }

    void toggleSelection(const QString &key);
    /// Clears the selection when everything is selected, else selects everything.
    void selectAll();
    void clearSelection() { m_selection.clear(); }
    void deleteSelected();
    /// Moves the item at `oldIndex` to `newIndex`, given as an index before the removal.
    void reorder(int oldIndex, int newIndex);
    /// Appends the entry, or replaces the one whose key is `editedKey`.
    void put(const EditorEntry &entry, const std::optional<QString> &editedKey = std::nullopt);
    void reset() { m_items = m_origin; }
    /// Whether another entry already has this key (the edited one excepted).
    [[nodiscard]] bool exists(const QString &key, const std::optional<QString> &editedKey) const;

    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] StringMapEntries entries() const;

private:
    QList<EditorEntry> m_items;
    QList<EditorEntry> m_origin;
    QSet<QString> m_selection;
};

/// Asks the user to confirm a message; true only when confirmed.
using EditorConfirm = std::function<QCoro::Task<bool>(QWidget *context, QString message)>;

/// The editor page of a string list or map: add, edit, reorder (long press),
/// multi-select, select all, delete, reset. Leaving it pops with the result.
class InputEditorPage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InputEditorPage)

public:
    [[nodiscard]] EditorListModel &model() { return m_model; }
    [[nodiscard]] const EditorListModel &model() const { return m_model; }
    [[nodiscard]] CommonScaffold *scaffold() const { return m_scaffold; }
    [[nodiscard]] QList<QWidget *> rows() const;
    /// The app-bar buttons now shown, by object name.
    [[nodiscard]] QWidget *actionButton(const QString &objectName) const;

    /// A back attempt: clears the selection, or pops with the result.
    void handleBack();
    /// Asks, then restores the opening list when confirmed.
    void requestReset();
    /// Opens the add dialog (no key) or the edit dialog of an entry.
    void openEntryDialog(const std::optional<QString> &key);
    /// The page's result: a QStringList, or StringMapEntries for a map.
    [[nodiscard]] QVariant result() const;
    /// Replaces how the reset is confirmed (the common message dialog by default).
    void setConfirm(EditorConfirm confirm) { m_confirm = std::move(confirm); }

    void rebuild();

protected:
    InputEditorPage(const QString &title, QList<EditorEntry> entries, bool isMap,
        std::function<QWidget *(const EditorEntry &)> titleBuilder,
        std::function<QWidget *(const EditorEntry &)> subtitleBuilder, QWidget *parent);

private:
    void rebuildActions();

    EditorListModel m_model;
    bool m_isMap;
    std::function<QWidget *(const EditorEntry &)> m_titleBuilder;
    std::function<QWidget *(const EditorEntry &)> m_subtitleBuilder;
    EditorConfirm m_confirm;
    CommonScaffold *m_scaffold;
    QPointer<QWidget> m_body;
    QPointer<ReorderableColumn> m_column;
};

/// Edits a list of texts; pops with a QStringList.
class ListInputPage final : public InputEditorPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListInputPage)

public:
    ListInputPage(const QString &title, const QStringList &items,
        std::function<QWidget *(const QString &)> titleBuilder = {}, QWidget *parent = nullptr);
};

/// Edits a map of texts; pops with StringMapEntries in list order.
class MapInputPage final : public InputEditorPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MapInputPage)

public:
    MapInputPage(const QString &title, const StringMapEntries &map,
        std::function<QWidget *(const EditorEntry &)> titleBuilder = {},
        std::function<QWidget *(const EditorEntry &)> subtitleBuilder = {}, QWidget *parent = nullptr);
};

/// A column of rows that a long press lifts and a drag moves.
class ReorderableColumn final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReorderableColumn)

public:
    static constexpr int longPressMs = 500;

    explicit ReorderableColumn(QWidget *parent = nullptr);

    /// Appends a row (taken).
    void addRow(QWidget *row);
    [[nodiscard]] QList<QWidget *> rows() const { return m_rows; }
    [[nodiscard]] bool isDragging() const { return m_dragIndex >= 0; }

    /// Starts dragging row `index` (what a long press does).
    void beginDrag(int index);
    /// Moves the dragged row to the slot under `y` (column coordinates).
    void dragTo(int y);
    /// Drops the row: reorderRequested(old, new) when it moved.
    void endDrag();

Q_SIGNALS:
    /// `newIndex` counts positions before the row is removed.
    void reorderRequested(int oldIndex, int newIndex);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] int rowOf(QObject *object) const;
    void watch(QWidget *widget);

    QVBoxLayout *m_layout;
    QList<QWidget *> m_rows;
    QTimer m_pressTimer;
    int m_pressIndex = -1;
    int m_dragIndex = -1;
    int m_slot = -1;
    QPointer<QWidget> m_pressed;
};
