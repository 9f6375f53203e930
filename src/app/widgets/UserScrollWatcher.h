#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QScrollBar;
class QWidget;

/// Tells scrolling done by the user (wheel, keys, dragging a scroll bar) from
/// scrolling done by code, for every scroll area inside a widget.
class UserScrollWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserScrollWatcher)

public:
    explicit UserScrollWatcher(QWidget *root);

    /// Picks up scroll areas added below the root since the last scan.
    void rescan();

Q_SIGNALS:
    /// The user scrolled: towards the end of the content (`towardsEnd`) or the start.
    void userScrolled(bool towardsEnd);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hook(QAbstractScrollArea *area);
    void watchBar(QScrollBar *bar);
    void markUserInput();

    QWidget *m_root;
    QHash<QObject *, int> m_lastValues;
    bool m_userInput = false;
    int m_dragging = 0;
};
