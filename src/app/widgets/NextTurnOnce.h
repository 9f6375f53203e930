#pragma once

#include <QObject>

#include <functional>

/// Runs an action in the next turn of the event loop, once however often it
/// is asked for before then; asked again while the action runs, it runs again
/// a turn later. A child of its owner, so it never runs once the owner is gone.
class NextTurnOnce final : public QObject
{
public:
    NextTurnOnce(std::function<void()> action, QObject *owner);

    /// Asks for the action in the next turn unless that is already asked for.
    void request();

private:
    std::function<void()> m_action;
    bool m_pending = false;
};
