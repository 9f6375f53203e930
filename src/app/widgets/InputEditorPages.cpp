/*
 * Lets the user add, edit, select, delete, reorder and reset the entries of a list or map on a
 * working copy. User actions change the model, and rebuild() then makes the buttons and rows anew
 * from it, so a change without a rebuild would leave stale widgets on screen. Going back first
 * ends a selection, and otherwise closes the page with the edited entries as its result. The list
 * and map pages merely convert their input into entries. The column of rows turns a long press
 * into a drag and reports the move, which the page applies to the model.
 */
#include "widgets/InputEditorPages.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoroCore>

#include "controls/Button.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "overlays/Overlay.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonDialog.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/InputDialogs.h"
#include "widgets/ListItem.h"
#include "widgets/NullStatus.h"
#include "widgets/Scopes.h"
#include "widgets/ScrollAreas.h"
#include "widgets/WidgetExt.h"

using namespace Qt::StringLiterals;

namespace
{
    QCoro::Task<bool> editorConfirmWithMessage(QWidget *context, QString message)
    {
        const AppLocalizations texts = widgetTexts();
        auto asking = showCommonMessage(context, texts.tip(), message, texts.confirm(), true);
        const std::optional<bool> answer = co_await std::move(asking);
        // Closing the question without an answer counts as a no.
        co_return answer.value_or(false);
    }

    // Holds the page through a guarded pointer, since it can be destroyed while the question is
    // open; that is why it is tested again after the wait.
    QCoro::Task<> editorRunReset(QPointer<InputEditorPage> page, EditorConfirm confirm)
    {
        if (!page || !confirm)
            co_return;
        auto asking = confirm(page, widgetTexts().resetPageChangesTip());
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !page)
            co_return;
        page->model().reset();
        page->rebuild();
    }

    void editorApplyEntry(InputEditorPage &page, const std::optional<QString> &key, bool isMap, const QVariant &result)
    {
        // An invalid result means that the dialog was closed without a value.
        if (!result.isValid())
            return;
        EditorEntry entry;
        if (isMap) {
            const QStringList pair = result.toStringList();
            if (pair.size() != 2)
                return;
            entry = { pair[0], pair[1] };
        } else {
            // A list entry carries its text as both key and value, so the model can treat lists
            // and maps alike.
            entry = { result.toString(), result.toString() };
        }
        page.model().put(entry, key);
        page.rebuild();
    }

    QCoro::Task<> editorRunEntryDialog(QPointer<InputEditorPage> page, std::optional<QString> key, bool isMap)
    {
        if (!page)
            co_return;
        const AppLocalizations texts = widgetTexts();
        // A copy, so the dialog's initial texts do not depend on later changes to the model.
        std::optional<EditorEntry> edited;
        if (key) {
            for (const EditorEntry &entry : page->model().items()) {
                if (entry.key == *key)
                    edited = entry;
            }
        }
        QPointer<InputEditorPage> guard = page;
        // Passes the edited key along, so leaving a key unchanged is not reported as a duplicate.
        const auto existsCheck = [guard, key, texts](const QString &text) -> std::optional<QString> {
            if (guard && guard->model().exists(text, key))
                return texts.existsTip(texts.key());
            return std::nullopt;
        };
        AddDialog *dialog = nullptr;
        const QString title = key ? texts.edit() : texts.add();
        if (isMap) {
            Field keyField { texts.key(), edited ? edited->key : QString(),
                Callback<std::optional<QString>(const QString &)>(existsCheck) };
            Field valueField { texts.value(), edited ? edited->value : QString(), {} };
            dialog = new AddDialog(title, keyField, valueField);
        } else {
            // The text of a list entry is its key, so the same lookup serves here; only the tip
            // names it a value.
            const auto valueExists = [guard, key, texts](const QString &text) -> std::optional<QString> {
                if (guard && guard->model().exists(text, key))
                    return texts.existsTip(texts.value());
                return std::nullopt;
            };
            Field valueField { texts.value(), edited ? edited->key : QString(),
                Callback<std::optional<QString>(const QString &)>(valueExists) };
            dialog = new AddDialog(title, std::nullopt, valueField);
        }
        // The entry goes in as the dialog closes, not when this coroutine
        // resumes a turn later: a back gesture in between would otherwise
        // hand back the list without it.
        QObject::connect(dialog, &material::Overlay::closed, page.data(), [guard, key, isMap](const QVariant &result) {
            if (guard)
                editorApplyEntry(*guard, key, isMap, result);
        });
        auto showing = showCommonDialog(page, dialog);
        // Waits just for the dialog to end. The result is not used here, since the handler above
        // has already applied it.
        co_await std::move(showing);
    }

    QWidget *editorGap(int width)
    {
        auto *gap = new QWidget;
        gap->setFixedSize(width, 1);
        return gap;
    }
}

// m_origin is copied from m_items because `items` has been moved from by then, so m_items has to
// be declared first. It keeps the entries as they were passed in.
EditorListModel::EditorListModel(QList<EditorEntry> items)
    : m_items(std::move(items))
    , m_origin(m_items)
{
}

void EditorListModel::toggleSelection(const QString &key)
{
    QSet<QString> next = m_selection;
    // remove() returns false for a key that was not selected, and only then is the key added.
    if (!next.remove(key))
        next.insert(key);
    m_selection = next;
}

void EditorListModel::selectAll()
{
    const QStringList all = keys();
    const QSet<QString> everything(all.cbegin(), all.cend());
    // Works as a switch: with keys a and b, a selection of a grows to both, and a second call
    // clears it. On an empty list the result is an empty selection.
    m_selection = m_selection.contains(everything) ? QSet<QString>() : everything;
}

void EditorListModel::deleteSelected()
{
    QList<EditorEntry> kept;
    for (const EditorEntry &entry : std::as_const(m_items)) {
        // Selection goes by key, so entries that share a selected key are removed together.
        if (!m_selection.contains(entry.key))
            kept.append(entry);
    }
    m_items = kept;
    // The removed keys must not stay selected, or the page would remain in selection mode with
    // nothing marked.
    m_selection.clear();
}

void EditorListModel::reorder(int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= m_items.size())
        return;
    // newIndex is a gap in the list before the move, and taking out an earlier entry shifts the
    // later gaps down. For a, b, c, reorder(0, 2) turns 2 into 1 and gives b, a, c; reorder(2, 0)
    // needs no shift and gives c, a, b.
    if (oldIndex < newIndex)
        newIndex -= 1;
    // After the removal, size - 1 is the last position at which an entry can be inserted.
    newIndex = std::clamp<int>(newIndex, 0, static_cast<int>(m_items.size()) - 1);
    QList<EditorEntry> next = m_items;
    const EditorEntry moved = next.takeAt(oldIndex);
    next.insert(newIndex, moved);
    m_items = next;
}

void EditorListModel::put(const EditorEntry &entry, const std::optional<QString> &editedKey)
{
    QList<EditorEntry> next = m_items;
    // An edited entry is replaced in place and keeps its position. If its key is no longer in the
    // list, the entry is appended like a new one.
    if (editedKey) {
        for (EditorEntry &item : next) {
            if (item.key == *editedKey) {
                // The selection follows a renamed entry.
                if (m_selection.remove(*editedKey))
                    m_selection.insert(entry.key);
                item = entry;
                m_items = next;
                return;
            }
        }
    }
    next.append(entry);
    m_items = next;
}

bool EditorListModel::exists(const QString &key, const std::optional<QString> &editedKey) const
{
    // While "a" is being edited, the text "a" is its own key and no conflict.
    if (editedKey && key == *editedKey)
        return false;
    return std::any_of(m_items.cbegin(), m_items.cend(), [&key](const EditorEntry &e) { return e.key == key; });
}

QStringList EditorListModel::keys() const
{
    QStringList list;
    for (const EditorEntry &entry : m_items)
        list.append(entry.key);
    return list;
}

StringMapEntries EditorListModel::entries() const
{
    StringMapEntries list;
    for (const EditorEntry &entry : m_items)
        list.append({ entry.key, entry.value });
    return list;
}

InputEditorPage::InputEditorPage(const QString &title, QList<EditorEntry> entries, bool isMap,
    std::function<QWidget *(const EditorEntry &)> titleBuilder,
    std::function<QWidget *(const EditorEntry &)> subtitleBuilder, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(entries))
    , m_isMap(isMap)
    , m_titleBuilder(std::move(titleBuilder))
    , m_subtitleBuilder(std::move(subtitleBuilder))
    , m_confirm(editorConfirmWithMessage)
    , m_scaffold(new CommonScaffold)
{
    m_scaffold->setTitle(title);
    QPointer<InputEditorPage> self(this);
    auto *scope = new CommonPopScope([self]() -> QCoro::Task<bool> {
        if (self)
            self->handleBack();
        // Answers false since handleBack() closes the page itself, and does so with the result.
        co_return false;
    });
    scope->setChild(m_scaffold);
    fillWith(this, scope);
    // Comes last, because it fills the scaffold and reads the model and the builders.
    rebuild();
}

QList<QWidget *> InputEditorPage::rows() const
{
    // There is no column while the page shows its empty state.
    return m_column ? m_column->rows() : QList<QWidget *>();
}

QWidget *InputEditorPage::actionButton(const QString &objectName) const
{
    for (QWidget *w : m_scaffold->findChildren<QWidget *>(objectName)) {
        // Hidden buttons with the same name are passed over; null means that no match is left.
        if (!w->isHidden())
            return w;
    }
    return nullptr;
}

void InputEditorPage::handleBack()
{
    // The first step back only ends the selection; the page closes on the next one.
    if (m_model.isEditing()) {
        m_model.clearSelection();
        rebuild();
        return;
    }
    popRoute(this, result());
}

QVariant InputEditorPage::result() const
{
    // A map yields its entries as key and value pairs, a list only its keys, which are its texts.
    // The code that opened the page has to unpack the matching type.
    if (m_isMap)
        return QVariant::fromValue(m_model.entries());
    return m_model.keys();
}

void InputEditorPage::requestReset()
{
    // The page is the context here, and the coroutine guards its own use of the page as well.
    QCoro::connect(editorRunReset(this, m_confirm), this, [] {});
}

void InputEditorPage::openEntryDialog(const std::optional<QString> &key)
{
    QCoro::connect(editorRunEntryDialog(this, key, m_isMap), this, [] {});
}

void InputEditorPage::rebuildActions()
{
    const AppLocalizations texts = widgetTexts();
    QList<QWidget *> actions;
    QPointer<InputEditorPage> self(this);
    if (m_model.canDelete() || m_model.canReset()) {
        // Delete takes precedence when both are possible, so the two share one place in the bar.
        const bool del = m_model.canDelete();
        auto *button = new material::IconButton(
            del ? material::Icon::delete_ : material::Icon::replay, material::IconButtonVariant::tonal);
        button->setObjectName(del ? u"editorDeleteButton"_s : u"editorResetButton"_s);
        button->setDensity(-2);
        button->setGlyphSize(20);
        // `del` is fixed when the button is made. That holds because changes to the model are
        // followed by a rebuild, which replaces the button.
        connect(button, &QAbstractButton::clicked, this, [self, del] {
            if (!self)
                return;
            if (del) {
                self->m_model.deleteSelected();
                self->rebuild();
            } else {
                self->requestReset();
            }
        });
        actions.append(button);
        actions.append(editorGap(2));
    }
    // While entries are selected, Select all takes the place of Add.
    if (m_model.isEditing()) {
        auto *button = new material::Button(texts.selectAll(), material::ButtonVariant::filled);
        button->setObjectName(u"editorSelectAllButton"_s);
        button->setDensity(-2);
        connect(button, &QAbstractButton::clicked, this, [self] {
            if (!self)
                return;
            self->m_model.selectAll();
            self->rebuild();
        });
        actions.append(button);
    } else {
        auto *button = new material::Button(texts.add(), material::ButtonVariant::tonal);
        button->setObjectName(u"editorAddButton"_s);
        button->setDensity(-2);
        connect(button, &QAbstractButton::clicked, this, [self] {
            if (self)
                self->openEntryDialog(std::nullopt);
        });
        actions.append(button);
    }
    actions.append(editorGap(8));
    m_scaffold->setActions(actions);
}

void InputEditorPage::rebuild()
{
    rebuildActions();
    const auto &items = m_model.items();
    if (items.isEmpty()) {
        // Cleared so that rows() does not reach into the column that is being replaced.
        m_column = nullptr;
        m_body = new NullStatus(widgetTexts().noData(), new EmptyIllustration(EmptyIllustration::Kind::data));
        m_scaffold->setBody(m_body);
        return;
    }
    QScrollArea *scroll = framelessScroll();
    scroll->setObjectName(u"editorScrollArea"_s);
    auto *column = new ReorderableColumn;
    column->setContentsMargins(16, 16, 16, 80);
    QPointer<InputEditorPage> self(this);
    const bool editing = m_model.isEditing();
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Builders and callbacks work from this copy, as the model may change after the rows are
        // made.
        const EditorEntry entry = items[i];
        SelectedDecorationListItem::Props props;
        props.isSelected = m_model.isSelected(entry.key);
        props.isEditing = editing;
        props.title = m_titleBuilder ? m_titleBuilder(entry) : ListItem::titleText(entry.key);
        if (m_isMap)
            props.subtitle = m_subtitleBuilder ? m_subtitleBuilder(entry) : ListItem::subtitleText(entry.value);
        // Captures the key rather than the index, because an index would point to another entry
        // once the list is reordered.
        props.onSelected = [self, key = entry.key] {
            if (!self)
                return;
            // The rebuild this leads to replaces the rows, including the one that was tapped.
            self->m_model.toggleSelection(key);
            self->rebuild();
        };
        props.onPressed = [self, key = entry.key] {
            if (self)
                self->openEntryDialog(key);
        };
        auto *row = new SelectedDecorationListItem(props);
        row->setObjectName(u"editorRow%1"_s.arg(i));
        // Rows go in by model order, so a row's index in the column is also its index in the
        // model; reorder() depends on that.
        column->addRow(new ItemPositionProvider(itemPositionAt(i, items.size()), row));
    }
    connect(column, &ReorderableColumn::reorderRequested, this, [self](int oldIndex, int newIndex) {
        if (!self)
            return;
        self->m_model.reorder(oldIndex, newIndex);
        // Rebuilt from the event loop: the drag is still unwinding in the old rows.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->rebuild();
        });
    });
    scroll->setWidget(column);
    m_column = column;
    m_body = scroll;
    // The column is already filled when the scaffold receives it.
    m_scaffold->setBody(scroll);
}

ListInputPage::ListInputPage(const QString &title, const QStringList &items,
    std::function<QWidget *(const QString &)> titleBuilder, QWidget *parent)
    : InputEditorPage(
        title,
        [&items] {
            // This lambda runs at once while the base class is being built, so capturing `items`
            // by reference holds.
            QList<EditorEntry> entries;
            // Repeated texts are kept, each as an entry of its own.
            for (const QString &item : items)
                entries.append({ item, item });
            return entries;
        }(),
        false,
        titleBuilder ? std::function<QWidget *(const EditorEntry &)>(
            [titleBuilder](const EditorEntry &entry) { return titleBuilder(entry.key); })
                     : std::function<QWidget *(const EditorEntry &)>(),
        {}, parent)
{
    setObjectName(u"listInputPage"_s);
}

MapInputPage::MapInputPage(const QString &title, const StringMapEntries &map,
    std::function<QWidget *(const EditorEntry &)> titleBuilder,
    std::function<QWidget *(const EditorEntry &)> subtitleBuilder, QWidget *parent)
    : InputEditorPage(
        title,
        [&map] {
            // Runs at once, so the reference to `map` is still valid; the order of the pairs is
            // kept.
            QList<EditorEntry> entries;
            for (const auto &[key, value] : map)
                entries.append({ key, value });
            return entries;
        }(),
        true, std::move(titleBuilder), std::move(subtitleBuilder), parent)
{
    setObjectName(u"mapInputPage"_s);
}

ReorderableColumn::ReorderableColumn(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"reorderableColumn"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The stretch stays behind the last row and takes up spare height, so the rows keep to the
    // top.
    m_layout->addStretch(1);
    m_pressTimer.setSingleShot(true);
    m_pressTimer.setInterval(longPressMs);
    // The timer is the long press: it fires only if the button is still held after the interval,
    // and a press outside the rows has index -1.
    connect(&m_pressTimer, &QTimer::timeout, this, [this] {
        if (m_pressIndex >= 0)
            beginDrag(m_pressIndex);
    });
}

void ReorderableColumn::addRow(QWidget *row)
{
    // The number of rows so far is the position just before the stretch: with two rows the new one
    // goes to 2 and the stretch moves to 3. The list must therefore grow only after the insertion.
    m_layout->insertWidget(static_cast<int>(m_rows.size()), row);
    m_rows.append(row);
    watch(row);
}

// Mouse events go to the innermost widget under the pointer and a filter is not inherited, so the
// descendants need it too.
void ReorderableColumn::watch(QWidget *widget)
{
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

int ReorderableColumn::rowOf(QObject *object) const
{
    // Climbs from the widget that got the event to the row holding it; -1 when the widget is in no
    // row.
    for (auto *w = qobject_cast<QWidget *>(object); w; w = w->parentWidget()) {
        const auto index = m_rows.indexOf(w);
        if (index >= 0)
            return static_cast<int>(index);
    }
    return -1;
}

void ReorderableColumn::beginDrag(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_pressTimer.stop();
    m_dragIndex = index;
    // The slot starts at the row's own place, so a hold without movement reports no change.
    m_slot = index;
    // The lifted row takes no click when it is let go.
    if (auto *button = qobject_cast<QAbstractButton *>(m_pressed.data()))
        button->setDown(false);
    // Keeps the lifted row painted above its neighbours.
    m_rows[index]->raise();
    setCursor(Qt::ClosedHandCursor);
}

void ReorderableColumn::dragTo(int y)
{
    if (m_dragIndex < 0)
        return;
    QWidget *dragged = m_rows[m_dragIndex];
    // The slot is the number of other rows whose middle lies above y.
    int slot = 0;
    // With rows a, b, c of height 50 and a being dragged, y = 90 lies below the middle of b (74)
    // and above that of c (124), so the slot is 1. Leaving out the dragged row makes this the
    // position it has once it is taken out.
    for (QWidget *row : std::as_const(m_rows)) {
        if (row != dragged && row->geometry().center().y() < y)
            ++slot;
    }
    if (slot == m_slot)
        return;
    // Only the layout changes during a drag. m_rows keeps its order, so m_dragIndex still matches
    // the model.
    m_slot = slot;
    m_layout->removeWidget(dragged);
    m_layout->insertWidget(slot, dragged);
}

void ReorderableColumn::endDrag()
{
    if (m_dragIndex < 0)
        return;
    const int from = m_dragIndex;
    const int to = m_slot;
    // The drag state is cleared before the signal goes out, so a handler finds the column idle.
    m_dragIndex = -1;
    m_slot = -1;
    m_pressIndex = -1;
    unsetCursor();
    // The signal names a gap in the list before the move, as EditorListModel::reorder() expects.
    // Moving row 0 to slot 1 reports 2, which reorder() lowers to 1 again; moving row 2 to slot 0
    // reports 0.
    if (to != from)
        Q_EMIT reorderRequested(from, to > from ? to + 1 : to);
}

bool ReorderableColumn::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressIndex = rowOf(watched);
            // A press that a child ignores is offered to its parents, which are watched too.
            // m_pressed thus ends up as the last of them to see it, and beginDrag() looks there
            // for the button to release.
            m_pressed = qobject_cast<QWidget *>(watched);
            // Starting a running timer restarts it. The press itself is not consumed, so a short
            // click still reaches the row.
            m_pressTimer.start();
        }
        break;
    }
    case QEvent::MouseMove:
        if (m_dragIndex >= 0) {
            // The event's own position is relative to the watched child, while dragTo() compares y
            // with rows placed in column coordinates.
            dragTo(mapFromGlobal(QCursor::pos()).y());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Letting go before the interval is over keeps a click from turning into a drag.
        m_pressTimer.stop();
        if (m_dragIndex >= 0) {
            endDrag();
            // Consumed, so the row does not take the end of a drag for a click.
            return true;
        }
        m_pressIndex = -1;
        break;
    // Widgets added to a row after addRow() would otherwise go unwatched, and presses that start
    // on them would be missed.
    case QEvent::ChildAdded:
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            child->installEventFilter(this);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
