/*
 * Turns a character table from the test data into a set of code points and picks out the
 * characters of a text that belong to it, for telling one Chinese script from another.
 */
#include "ChineseScripts.h"

#include <fstream>
#include <stdexcept>

#include "CatalogFiles.h"
#include "TestPaths.h"

namespace catalogtest
{
    std::set<char32_t> scriptOnlyCharacters(const std::string &tableName)
    {
        const std::string path = std::string(MELVORA_TEST_DATA_DIR) + "/l10n-chinese/" + tableName;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error(path + ": cannot be read");
        std::set<char32_t> table;
        for (std::string line; std::getline(in, line);) {
            // A '#' marks a comment only in the first column; later in a line it joins the set.
            if (line.empty() || line.front() == '#')
                continue;
            for (const char32_t c : codePoints(line))
                table.insert(c);
        }
        return table;
    }

    std::u32string charactersIn(const std::string &text, const std::set<char32_t> &table)
    {
        // Keeps text order and repeats.
        std::u32string found;
        for (const char32_t c : codePoints(text)) {
            if (table.count(c))
                found += c;
        }
        return found;
    }
}
