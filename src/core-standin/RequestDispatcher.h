#pragma once

#include "StandinJson.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class CoreRuntime;

/// The value of a reply and whether it is a success (code 0) or an error (-1).
struct CoreReply
{
    Json data;
    bool ok = true;
};

/// Answers each method the client may send, in the form its caller reads:
/// booleans, texts (empty for success), JSON objects, or texts holding JSON.
class RequestDispatcher
{
public:
    explicit RequestDispatcher(CoreRuntime &runtime);

    /// Every method name of the protocol, in protocol order.
    [[nodiscard]] static const QStringList &methods();

    QCoro::Task<CoreReply> dispatch(QString method, Json data);

private:
    CoreRuntime &m_runtime;
};
