#pragma once

#include <QObject>

#include <functional>
#include <memory>

class CancelTokenState final : public QObject
{
    Q_OBJECT

public:
    bool cancelled = false;

Q_SIGNALS:
    void cancelRequested();
};

/// A cancellation handle shared by copies: the caller keeps one copy and
/// cancels, the requests that got the others abort.
class CancelToken
{
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    /// Calls action once when cancel() is called, as long as context lives.
    QMetaObject::Connection onCancel(const QObject *context, std::function<void()> action) const;

private:
    std::shared_ptr<CancelTokenState> m_state;
};
