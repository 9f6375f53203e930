#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "providers/BoundedList.h"
#include "theme/Icons.h"

class FadeRotationScaleBox;
class QAbstractItemDelegate;
class QAbstractItemModel;
class QAbstractItemView;
class QListView;
class QVariantAnimation;

namespace material
{
    class IconButton;
}

/// Sets up a list of painted rows of one height: no selection, no frame,
/// smooth scrolling, hover tracking and the app's scroll bar.
void setUpRowList(QListView *list, QAbstractItemModel *model, QAbstractItemDelegate *delegate);

/// An app-bar button showing the legacy code point's icon (`fallback` when
/// the font lacks it); a click runs `onClicked` while `context` lives.
[[nodiscard]] material::IconButton *appBarButton(quint32 legacyCodePoint, material::Icon fallback,
    const QString &objectName, QObject *context, std::function<void()> onClicked);

/// Keeps a list whose newest entry is its first row (drawn on top) at that
/// entry while following is on. Scrolling by hand is reported, and while
/// not following, the rows the user looks at stay in place as new entries
/// arrive on top.
class NewestFollower final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewestFollower)

public:
    NewestFollower(QAbstractItemView *view, std::function<void()> onManualScroll);

    /// Call before the rows change.
    void aboutToChange();
    /// Call after the rows changed (`itemsChanged`) or following was switched.
    void changed(bool itemsChanged, bool follow);

    [[nodiscard]] bool isScrolling() const;

private:
    void toNewest();

    QPointer<QAbstractItemView> m_view;
    QVariantAnimation *m_animation;
    int m_distanceFromOldest = 0;
    bool m_follow = false;
};

/// The floating button that switches following the newest entry: "block"
/// while on, "align to bottom" while off; the change animates.
class AutoScrollButton final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoScrollButton)

public:
    AutoScrollButton(bool on, std::function<void()> onPressed, QWidget *parent = nullptr);

    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return m_on; }
    /// The button now shown.
    [[nodiscard]] QWidget *button() const;

private:
    void showButton();

    FadeRotationScaleBox *m_box;
    std::function<void()> m_onPressed;
    bool m_on;
};

/// Whether a bounded list holds the same entries as `shown`, in order.
template <class T, class List> [[nodiscard]] bool sameEntries(const BoundedList<T> &latest, const List &shown)
{
    if (latest.size() != shown.size())
        return false;
    auto other = shown.begin();
    for (const T &item : latest) {
        if (!(item == *other))
            return false;
        ++other;
    }
    return true;
}

/// The entries a filtered page shows: without a filter the list itself,
/// unfiltered (every entry passes an empty query and no keywords).
template <class State, class List> [[nodiscard]] auto shownEntries(const State &state, List State::*entries)
{
    if (state.keywords.isEmpty() && state.query.isEmpty())
        return *(state.*entries);
    return state.list();
}
