/*
 * Watches a widget's scroll areas through event filters and the valueChanged signals of their
 * bars. Wheel and key events raise a flag for one turn of the event loop, and a mouse button held
 * on a bar counts as a drag. A bar that moves while either holds is reported as scrolled by the
 * user, with the direction taken from its last value in m_lastValues.
 */
#include "widgets/UserScrollWatcher.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

UserScrollWatcher::UserScrollWatcher(QWidget *root)
    : QObject(root)
    , m_root(root)
{
    root->installEventFilter(this);
    rescan();
}

void UserScrollWatcher::rescan()
{
    if (auto *self = qobject_cast<QAbstractScrollArea *>(m_root))
        hook(self);
    const auto areas = m_root->findChildren<QAbstractScrollArea *>();
    for (QAbstractScrollArea *area : areas)
        hook(area);
}

void UserScrollWatcher::hook(QAbstractScrollArea *area)
{
    // Rescans meet the same areas again, and connecting twice would report each scroll twice. The
    // area's own entry only marks it as hooked.
    if (m_lastValues.contains(area))
        return;
    m_lastValues.insert(area, 0);
    connect(area, &QObject::destroyed, this, [this, area] { m_lastValues.remove(area); });
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    watchBar(area->verticalScrollBar());
    watchBar(area->horizontalScrollBar());
}

void UserScrollWatcher::watchBar(QScrollBar *bar)
{
    m_lastValues.insert(bar, bar->value());
    connect(bar, &QObject::destroyed, this, [this, bar] { m_lastValues.remove(bar); });
    bar->installEventFilter(this);
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        const int previous = m_lastValues.value(bar, value);
        // Scrolls by code are stored too, so that the user's next step is compared with the real
        // position.
        m_lastValues.insert(bar, value);
        if ((m_userInput || m_dragging > 0) && value != previous)
            Q_EMIT userScrolled(value > previous);
    });
}

void UserScrollWatcher::markUserInput()
{
    // The scroll that the input causes happens while the event is delivered;
    // anything after this turn of the event loop is the program's own.
    m_userInput = true;
    QTimer::singleShot(0, this, [this] { m_userInput = false; });
}

bool UserScrollWatcher::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // The child may still be under construction when this arrives, so its type is looked at one
    // turn later.
    case QEvent::ChildAdded:
        if (watched == m_root)
            QTimer::singleShot(0, this, &UserScrollWatcher::rescan);
        break;
    case QEvent::Show:
    case QEvent::LayoutRequest:
        if (watched == m_root)
            rescan();
        break;
    case QEvent::Wheel:
    case QEvent::KeyPress:
        markUserInput();
        break;
    case QEvent::MouseButtonPress:
        // A drag lasts over many turns of the event loop, so it is counted until release instead
        // of using the flag.
        if (qobject_cast<QScrollBar *>(watched))
            ++m_dragging;
        break;
    case QEvent::MouseButtonRelease:
        if (qobject_cast<QScrollBar *>(watched) && m_dragging > 0)
            --m_dragging;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
