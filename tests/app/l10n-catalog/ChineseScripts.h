#pragma once

#include <set>
#include <string>

namespace catalogtest
{
    /// Characters of one script's character table in tests/data/l10n-chinese.
    std::set<char32_t> scriptOnlyCharacters(const std::string &tableName);

    /// The characters of `text` that are in `table`.
    std::u32string charactersIn(const std::string &text, const std::set<char32_t> &table);
}
