#include "common/CoreTasks.h"

tl::expected<Json, QString> CoreTasks::decodeJson(const QString &text)
{
    try {
        return Json::parse(text.toStdString());
    } catch (const Json::exception &error) {
        return tl::unexpected(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<tl::expected<Json, QString>> CoreTasks::decodeJSONTask(QString text)
{
    co_return co_await runTask(&decodeJson, text);
}
