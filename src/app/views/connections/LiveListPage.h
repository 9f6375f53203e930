#pragma once

#include <chrono>

#include "common/FunctionKey.h"
#include "models/Shared.h"
#include "providers/BoundedList.h"
#include "widgets/CommonScaffold.h"

class AutoScrollButton;
class NewestFollower;
class QAbstractItemDelegate;
class QListView;
class QStackedWidget;
class Throttler;

/// The frame of a page that shows the entries of this run as they arrive:
/// newest on top, redrawn at most once per 300 ms however fast they come,
/// filtered by keyword chips and a search text, following the newest entry
/// while auto-scroll is on. The requests and logs pages add their rows,
/// texts and actions; the two instantiations live in LiveListPage.cpp.
template <class State, class Entry, class Model> class LiveListPage : public CommonScaffold
{
public:
    static constexpr std::chrono::milliseconds throttleWindow { 300 };

    ~LiveListPage() override;

    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] QListView *listView() const { return m_list; }
    [[nodiscard]] const Model &model() const { return *m_model; }
    [[nodiscard]] AutoScrollButton *autoScrollButton() const { return m_autoScroll; }
    /// How often the shown list has been rebuilt.
    [[nodiscard]] int redrawCount() const { return m_redraws; }

    void onSearch(const QString &query);
    void onKeywordsUpdate(const QStringList &keywords);
    void setAutoScrollToEnd(bool on);

protected:
    /// `entries` is where the state keeps its entries, oldest first; redraws
    /// are throttled under `throttleKey`.
    LiveListPage(
        SharedList<Entry> State::*entries, Throttler &throttler, FunctionKey throttleKey, QWidget *parent = nullptr);

    /// Makes the list drawn by `delegate` the body, with `empty` in its place
    /// while no entry is shown, and adds the auto-scroll button.
    void setUpBody(const QString &listName, QAbstractItemDelegate *delegate, QWidget *empty);
    /// Shows `entries` at once: the page's first list.
    void showEntries(const BoundedList<Entry> &entries);
    /// Takes `entries` as the latest; they are shown at the end of the throttle window.
    void receive(const BoundedList<Entry> &entries);
    [[nodiscard]] const BoundedList<Entry> &latestEntries() const { return m_latest; }

private:
    void throttledUpdate();
    void setState(const State &state);
    void rebuild(bool itemsChanged);

    SharedList<Entry> State::*m_entries;
    Throttler &m_throttler;
    FunctionKey m_throttleKey;
    State m_state;
    BoundedList<Entry> m_latest;
    int m_redraws = 0;
    Model *m_model;
    QListView *m_list;
    QStackedWidget *m_stack;
    NewestFollower *m_follower = nullptr;
    AutoScrollButton *m_autoScroll = nullptr;
};
