#pragma once

#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "common/Clock.h"
#include "enum/Enums.h"
#include "models/CommonMessage.h"

/// The status messages of the window: queued first in, first out and shown
/// one at a time, each for 3 seconds unless it is cancelled (swiped away or
/// its action pressed), after which the next one is shown at once.
class StatusQueue final : public QObject
{
    Q_OBJECT

public:
    using LogSink = std::function<void(const QString &, LogLevel)>;
    using IdSource = std::function<QString()>;

    static constexpr std::chrono::milliseconds messageDuration { 3000 };

    /// `clock` must outlive this object. Without an id source, ids are random
    /// version-4 UUIDs.
    explicit StatusQueue(Clock &clock, LogSink log = {}, IdSource ids = {}, QObject *parent = nullptr);
    /// Cancels the display timer; nothing is removed afterwards.
    ~StatusQueue() override;
    StatusQueue(const StatusQueue &) = delete;
    StatusQueue &operator=(const StatusQueue &) = delete;

    /// Queues a message and returns at once; the same text twice is shown twice.
    void message(const QString &text, std::optional<MessageActionState> action = std::nullopt);

    /// Drops the waiting messages with `id` and removes the shown one with it.
    void cancelMessage(const QString &id);
    /// Removes the shown message with `id` and shows the next waiting one.
    void removeMessage(const QString &id);

    /// The messages shown now (at most one); a new list on every change.
    [[nodiscard]] const QList<CommonMessage> &visible() const { return m_visible; }
    [[nodiscard]] int waiting() const { return static_cast<int>(m_queue.size()); }

Q_SIGNALS:
    void visibleChanged(const QList<CommonMessage> &messages);

private:
    void process();
    void setVisible(QList<CommonMessage> messages);

    Clock &m_clock;
    LogSink m_log;
    IdSource m_ids;
    QList<CommonMessage> m_visible;
    QQueue<CommonMessage> m_queue;
    std::map<QString, std::unique_ptr<ClockTimer>> m_timers;
    bool m_processing = false;
};
