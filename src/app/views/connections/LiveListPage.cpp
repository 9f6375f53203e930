/*
 * Takes snapshots of entries and shows them reversed and filtered in a list. The first snapshot is
 * drawn at once by showEntries; later ones go through receive, which only stores them and lets the
 * throttler decide when to redraw. Search text, keywords and auto-scroll changes pass through
 * setState, and what has changed ends in rebuild, which fills the model and informs the follower
 * and the button. Between redraws m_latest may be ahead of the entries in m_state. A derived page
 * must call setUpBody first, because rebuild uses the follower and the button created there.
 */
#include "views/connections/LiveListPage.h"

#include <QListView>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

#include "common/Throttler.h"
#include "models/LogsState.h"
#include "models/TrackerInfosState.h"
#include "views/connections/LiveListSupport.h"
#include "views/connections/LogListModel.h"
#include "views/connections/TrackerInfoListModel.h"

template <class State, class Entry, class Model>
LiveListPage<State, Entry, Model>::LiveListPage(
    SharedList<Entry> State::*entries, Throttler &throttler, FunctionKey throttleKey, QWidget *parent)
    : CommonScaffold(parent)
    , m_entries(entries)
    , m_throttler(throttler)
    , m_throttleKey(std::move(throttleKey))
    , m_model(new Model(this))
    , m_list(new QListView)
    , m_stack(new QStackedWidget)
{
    AppBarSearchState search;
    search.onSearch = [this](const QString &query) { onSearch(query); };
    search.autoAddSearch = true;
    setSearchState(search);
    setOnKeywordsUpdate([this](const QStringList &keywords) { onKeywordsUpdate(keywords); });
}

template <class State, class Entry, class Model> LiveListPage<State, Entry, Model>::~LiveListPage() = default;

template <class State, class Entry, class Model>
void LiveListPage<State, Entry, Model>::setUpBody(
    const QString &listName, QAbstractItemDelegate *delegate, QWidget *empty)
{
    m_list->setObjectName(listName);
    setUpRowList(m_list, m_model, delegate);
    // Scrolling by hand switches auto-scroll off through the state, so that the button changes
    // along with the follower.
    m_follower = new NewestFollower(m_list, [this] { setAutoScrollToEnd(false); });

    // The order counts: rebuild selects the list as index 0 and the empty view as index 1.
    m_stack->addWidget(m_list);
    m_stack->addWidget(empty);
    setBody(m_stack);

    m_autoScroll
        = new AutoScrollButton(m_state.autoScrollToEnd, [this] { setAutoScrollToEnd(!m_state.autoScrollToEnd); });
    setFloatingActionButton(m_autoScroll);
}

template <class State, class Entry, class Model>
void LiveListPage<State, Entry, Model>::showEntries(const BoundedList<Entry> &entries)
{
    m_latest = entries;
    // Written without setState, which would return early for a first list equal to the one already
    // held and leave the stack, follower and button as they were.
    m_state.*m_entries = m_latest.toList();
    rebuild(true);
}

template <class State, class Entry, class Model>
void LiveListPage<State, Entry, Model>::receive(const BoundedList<Entry> &entries)
{
    m_latest = entries;
    m_throttler.call(
        this, m_throttleKey, [this] { throttledUpdate(); }, throttleWindow);
}

template <class State, class Entry, class Model> void LiveListPage<State, Entry, Model>::throttledUpdate()
{
    if (sameEntries(m_latest, *(m_state.*m_entries)))
        return;
    // At the end of the next frame, with the entries as they are then.
    QTimer::singleShot(0, this, [this] {
        // Copied when the timer fires, so a search or keyword change made since the throttled call
        // is not overwritten.
        State next = m_state;
        next.*m_entries = m_latest.toList();
        setState(next);
    });
}

template <class State, class Entry, class Model> void LiveListPage<State, Entry, Model>::onSearch(const QString &query)
{
    State next = m_state;
    next.query = query;
    setState(next);
}

template <class State, class Entry, class Model>
void LiveListPage<State, Entry, Model>::onKeywordsUpdate(const QStringList &keywords)
{
    State next = m_state;
    next.keywords = keywords;
    setState(next);
}

template <class State, class Entry, class Model> void LiveListPage<State, Entry, Model>::setAutoScrollToEnd(bool on)
{
    State next = m_state;
    next.autoScrollToEnd = on;
    setState(next);
}

template <class State, class Entry, class Model> void LiveListPage<State, Entry, Model>::setState(const State &state)
{
    if (state == m_state)
        return;
    // Compared before m_state is replaced. If only auto-scroll was switched, this is false and the
    // rows stay untouched.
    const bool listChanged = !(
        state.*m_entries == m_state.*m_entries && state.keywords == m_state.keywords && state.query == m_state.query);
    m_state = state;
    rebuild(listChanged);
}

template <class State, class Entry, class Model> void LiveListPage<State, Entry, Model>::rebuild(bool itemsChanged)
{
    if (itemsChanged) {
        ++m_redraws;
        QList<Entry> shown = shownEntries(m_state, m_entries);
        // Newest first: the newest entry is drawn on top.
        std::reverse(shown.begin(), shown.end());
        // Has to run before setItems, while the scroll bar still describes the old rows.
        m_follower->aboutToChange();
        m_model->setItems(std::move(shown));
        m_stack->setCurrentIndex(m_model->rowCount() == 0 ? 1 : 0);
    }
    m_follower->changed(itemsChanged, m_state.autoScrollToEnd);
    m_autoScroll->setOn(m_state.autoScrollToEnd);
}

// The member definitions are in this source file, so a page with other types needs its own line
// here to link.
template class LiveListPage<LogsState, Log, LogListModel>;
template class LiveListPage<TrackerInfosState, TrackerInfo, TrackerInfoListModel>;
