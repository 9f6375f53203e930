/*
 * Decodes JSON text into a value or an error message, on the calling thread or in a worker through
 * runTask. Both QString entry points end in decodeJsonUtf8, which checks the nesting depth before
 * the parser builds anything.
 */
#include "common/CoreTasks.h"

#include "json/Json.h"

#include <string_view>

using namespace Qt::StringLiterals;

namespace
{
    // The parser builds values without recursion, so the depth is measured
    // on the text first. Brackets inside strings do not count; a text that is
    // not JSON fails in the parser either way.
    bool nestsDeeperThan(std::string_view text, int limit)
    {
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        for (const char c : text) {
            if (inString) {
                // Skips the one character after a backslash. In "a\"[" the escaped quote therefore
                // does not end the string, and the bracket stays uncounted.
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
                continue;
            }
            if (c == '"')
                inString = true;
            else if (c == '[' || c == '{') {
                // The limit itself is allowed: with limit 2, [[1]] passes, while a third opening
                // bracket returns true without reading the rest.
                if (++depth > limit)
                    return true;
            } else if (c == ']' || c == '}')
                --depth;
        }
        return false;
    }
}

bool CoreTasks::jsonNestsDeeperThan(std::string_view text, int limit)
{
    return nestsDeeperThan(text, limit);
}

tl::expected<Json, QString> CoreTasks::decodeJson(const QString &text)
{
    return decodeJsonUtf8(text.toStdString());
}

tl::expected<Json, QString> CoreTasks::decodeJsonUtf8(std::string_view utf8)
{
    if (nestsDeeperThan(utf8, maxJsonDepth))
        return tl::unexpected(u"JSON nested deeper than %1 levels"_s.arg(maxJsonDepth));
    try {
        return Json::parse(utf8);
    } catch (const Json::exception &error) {
        return tl::unexpected(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<tl::expected<Json, QString>> CoreTasks::decodeJSONTask(QString text)
{
    // A format error arrives inside the returned expected; an exception that escapes decodeJson in
    // the worker is rethrown at the co_await.
    auto decoding = runTask(&decodeJson, text);
    auto decoded = co_await std::move(decoding);
    co_return decoded;
}
