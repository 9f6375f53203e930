#include "profile/Yaml.h"

#include "common/CoreTasks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace
{
    constexpr int yamlIndentStep = 2;

    // Readers take a key written longer than this only in the explicit form
    // ("? key" / ": value"). Counted in bytes, which never undercounts the
    // characters some readers count.
    constexpr std::size_t yamlImplicitKeyLimit = 1024;

    bool isYamlBlank(char c)
    {
        return c == ' ' || c == '\t';
    }

    /// Control characters YAML cannot carry as they are (tab and line feed can).
    constexpr bool isYamlUnprintableByte(unsigned char c)
    {
        return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
    }

    /// C1 controls arrive as the UTF-8 pairs C2 80 to C2 9F.
    bool isYamlC1At(std::string_view text, std::size_t i)
    {
        return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size()
            && static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    }

    /// U+2028 and U+2029 (readers break lines at them), the byte-order mark
    /// (dropped at the start of a line) and U+FFFE and U+FFFF (refused):
    /// the character when one starts at `i`, else 0. All are E2 or EF and
    /// two more bytes in UTF-8.
    char32_t yamlEscapedCharacterAt(std::string_view text, std::size_t i)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        if ((lead != 0xE2 && lead != 0xEF) || i + 2 >= text.size())
            return 0;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        const auto third = static_cast<unsigned char>(text[i + 2]);
        const bool escaped = lead == 0xE2
            ? (second == 0x80 && (third == 0xA8 || third == 0xA9))
            : ((second == 0xBB && third == 0xBF) || (second == 0xBF && (third == 0xBE || third == 0xBF)));
        if (!escaped)
            return 0;
        return (char32_t(lead & 0x0F) << 12) | (char32_t(second & 0x3F) << 6) | char32_t(third & 0x3F);
    }

    /// Whether the byte can start something a plain or block text cannot hold.
    constexpr bool isYamlSpecialLead(unsigned char c)
    {
        return isYamlUnprintableByte(c) || c == 0xC2 || c == 0xE2 || c == 0xEF;
    }

    /// Bytes a double-quoted text may have to escape: a table, since every
    /// byte of every text value passes here.
    constexpr std::array<bool, 256> yamlQuotedCheckBytes = [] {
        std::array<bool, 256> table {};
        for (unsigned c = 0; c < table.size(); ++c)
            table[c] = c == '\\' || c == '"' || c == '\n' || isYamlSpecialLead(static_cast<unsigned char>(c));
        return table;
    }();

    bool hasYamlUnprintable(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (!isYamlSpecialLead(c))
                continue;
            if (isYamlUnprintableByte(c) || isYamlC1At(text, i) || yamlEscapedCharacterAt(text, i))
                return true;
        }
        return false;
    }

    bool isAsciiDigit(char c)
    {
        return c >= '0' && c <= '9';
    }

    /// Keys a YAML 1.1 reader types as a boolean, a number, a date or a value
    /// key, and which the core's reader family or a user's tool may read that
    /// way. Numbers are caught broadly (any base, "_" separators, base-60
    /// parts such as "1:20", and the 1.1 float pattern that also takes
    /// "1.1.1.1"): quoting more than needed reads back the same.
    bool isYaml11ScalarWord(std::string_view text)
    {
        static constexpr std::array<std::string_view, 17> words { "y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No",
            "NO", "on", "On", "ON", "off", "Off", "OFF", "=" };
        for (const std::string_view word : words)
            if (text == word)
                return true;
        // A date ("2001-12-14") or a date and time.
        if (text.size() >= 6 && isAsciiDigit(text[0]) && isAsciiDigit(text[1]) && isAsciiDigit(text[2])
            && isAsciiDigit(text[3]) && text[4] == '-' && isAsciiDigit(text[5]))
            return true;
        std::string_view rest = text;
        if (!rest.empty() && (rest.front() == '-' || rest.front() == '+'))
            rest.remove_prefix(1);
        if (rest.empty() || (!isAsciiDigit(rest.front()) && rest.front() != '.'))
            return false;
        static constexpr std::string_view numberCharacters = "0123456789abcdefABCDEF_.:+-xXoO";
        return rest.find_first_not_of(numberCharacters) == std::string_view::npos;
    }

    bool isPlainDecimalNumber(std::string_view text)
    {
        std::size_t i = 0;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        std::size_t digitCount = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digitCount;
        }
        if (i < text.size() && text[i] == '.') {
            ++i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                ++i;
                ++digitCount;
            }
        }
        return digitCount > 0 && i == text.size();
    }

    /// Other texts the core's reader takes for a number, a boolean or null:
    /// hexadecimal and octal integers, exponents, infinities and NaN, and the
    /// capitalised words.
    bool isOtherYamlScalarWord(std::string_view text)
    {
        static constexpr std::array<std::string_view, 18> words { "True", "TRUE", "False", "FALSE", "Null", "NULL",
            ".inf", ".Inf", ".INF", "-.inf", "-.Inf", "-.INF", "+.inf", "+.Inf", "+.INF", ".nan", ".NaN", ".NAN" };
        for (const std::string_view word : words)
            if (text == word)
                return true;
        std::string_view rest = text;
        if (!rest.empty() && (rest.front() == '-' || rest.front() == '+'))
            rest.remove_prefix(1);
        if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'o'))
            return true;
        // A decimal number with an exponent ("1e5", "2.5E-3").
        const std::size_t e = rest.find_first_of("eE");
        if (e == std::string_view::npos || e == 0)
            return false;
        std::string_view exponent = rest.substr(e + 1);
        if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+'))
            exponent.remove_prefix(1);
        if (exponent.empty())
            return false;
        for (const char c : exponent)
            if (c < '0' || c > '9')
                return false;
        return isPlainDecimalNumber(rest.substr(0, e));
    }

    void appendYamlIndent(std::string &out, int indent)
    {
        out.append(static_cast<std::size_t>(indent), ' ');
    }

    void appendYamlHex(std::string &out, std::string_view prefix, unsigned value, int hexDigits)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        out.append(prefix);
        for (int shift = (hexDigits - 1) * 4; shift >= 0; shift -= 4)
            out.push_back(hex[(value >> shift) & 0xF]);
    }

    /// The text in double quotes: backslash and quote escaped, and anything a
    /// double-quoted scalar cannot hold as it is (line breaks of a text that
    /// does not fit a literal block, control characters) as an escape.
    void appendYamlQuoted(std::string &out, std::string_view text)
    {
        out.push_back('"');
        std::size_t plainFrom = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (!yamlQuotedCheckBytes[c])
                continue;
            const bool c1 = isYamlC1At(text, i);
            const char32_t escaped = c1 ? 0 : yamlEscapedCharacterAt(text, i);
            if (c != '\\' && c != '"' && c != '\n' && !isYamlUnprintableByte(c) && !c1 && !escaped)
                continue;
            out.append(text.substr(plainFrom, i - plainFrom));
            if (c == '\\')
                out.append("\\\\");
            else if (c == '"')
                out.append("\\\"");
            else if (c == '\n')
                out.append("\\n");
            else if (c == '\r')
                out.append("\\r");
            else if (c1) {
                appendYamlHex(out, "\\u", static_cast<unsigned char>(text[i + 1]), 4);
                ++i;
            } else if (escaped) {
                appendYamlHex(out, "\\u", escaped, 4);
                i += 2;
            } else
                appendYamlHex(out, "\\x", c, 2);
            plainFrom = i + 1;
        }
        out.append(text.substr(plainFrom));
        out.push_back('"');
    }

    /// A multi-line text goes into a literal block only when the block reads
    /// back exactly: nothing that needs an escape, a first line of content
    /// that does not start with a blank (the reader takes the indentation from
    /// it), and at most one final line break (a plain block keeps one).
    bool fitsYamlLiteralBlock(std::string_view text)
    {
        if (text.find('\n') == std::string_view::npos || hasYamlUnprintable(text))
            return false;
        if (text.size() >= 2 && text.substr(text.size() - 2) == "\n\n")
            return false;
        std::size_t lineStart = 0;
        while (lineStart < text.size()) {
            const std::size_t end = std::min(text.find('\n', lineStart), text.size());
            const std::string_view line = text.substr(lineStart, end - lineStart);
            if (!line.empty() && isYamlBlank(line.front()))
                return false;
            if (!line.empty())
                return true;
            lineStart = end + 1;
        }
        return false;
    }

    /// "|" or "|-", then each line at `indent`; empty lines stay empty.
    void appendYamlLiteralBlock(std::string &out, std::string_view text, int indent)
    {
        const bool endsWithBreak = text.back() == '\n';
        out.append(endsWithBreak ? "|\n" : "|-\n");
        if (endsWithBreak)
            text.remove_suffix(1);
        std::size_t lineStart = 0;
        while (true) {
            const std::size_t end = std::min(text.find('\n', lineStart), text.size());
            const std::string_view line = text.substr(lineStart, end - lineStart);
            if (!line.empty()) {
                appendYamlIndent(out, indent);
                out.append(line);
            }
            out.push_back('\n');
            if (end >= text.size())
                break;
            lineStart = end + 1;
        }
    }

    void appendYamlFloat(std::string &out, double value)
    {
        std::array<char, 400> buffer {};
        const auto [end, error]
            = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
        const std::string_view written(
            buffer.data(), error == std::errc() ? static_cast<std::size_t>(end - buffer.data()) : 0);
        out.append(written);
        // A whole number keeps its point, so that it reads back as a float.
        if (written.find('.') == std::string_view::npos)
            out.append(".0");
    }

    template <class Int> void appendYamlInteger(std::string &out, Int value)
    {
        std::array<char, 24> buffer {};
        const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        out.append(buffer.data(), error == std::errc() ? static_cast<std::size_t>(end - buffer.data()) : 0);
    }

    /// Roughly the size of the text, so that a large document is written
    /// into one buffer instead of one that grows (and is copied) repeatedly.
    std::size_t estimatedYamlSize(const Json &value, std::size_t indent)
    {
        switch (value.type()) {
        case Json::value_t::object: {
            std::size_t size = 3;
            for (const auto &[key, item] : value.items())
                size += indent + key.size() + 3 + estimatedYamlSize(item, indent + yamlIndentStep);
            return size;
        }
        case Json::value_t::array: {
            std::size_t size = 3;
            for (const Json &item : value)
                size += indent + 2 + estimatedYamlSize(item, indent + yamlIndentStep);
            return size;
        }
        case Json::value_t::string:
            return value.get_ref<const std::string &>().size() + 3;
        default:
            return 8;
        }
    }

    class YamlEmitter
    {
    public:
        explicit YamlEmitter(std::string &out)
            : m_out(out)
        {
        }

        void document(const Json &value)
        {
            if (value.is_object() && !value.empty()) {
                for (const auto &[key, item] : value.items())
                    mapEntry(key, item, 0, false);
            } else if (value.is_array() && !value.empty()) {
                for (const Json &item : value)
                    listItem(item, 0, false);
            } else {
                scalarOrEmpty(value, yamlIndentStep);
                if (!endsWithLineBreak())
                    m_out.push_back('\n');
            }
        }

        void entries(const std::vector<Yaml::Entry> &entries)
        {
            if (entries.empty()) {
                m_out.append("{}\n");
                return;
            }
            for (const auto &[key, value] : entries)
                mapEntry(key, *value, 0, false);
        }

    private:
        void key(std::string_view text)
        {
            if (Yaml::keyNeedsQuotes(text))
                appendYamlQuoted(m_out, text);
            else
                m_out.append(text);
        }

        /// `indent` is the column of the key; `placed` says the line already
        /// holds everything up to that column (the first entry of a list item).
        void mapEntry(std::string_view name, const Json &value, int indent, bool placed)
        {
            if (!placed)
                appendYamlIndent(m_out, indent);
            const std::size_t keyStart = m_out.size();
            key(name);
            if (m_out.size() - keyStart > yamlImplicitKeyLimit) {
                m_out.insert(keyStart, "? ");
                m_out.push_back('\n');
                appendYamlIndent(m_out, indent);
            }
            m_out.push_back(':');
            valueAfterColon(value, indent);
        }

        void valueAfterColon(const Json &value, int indent)
        {
            if (value.is_object() && !value.empty()) {
                m_out.push_back('\n');
                for (const auto &[name, item] : value.items())
                    mapEntry(name, item, indent + yamlIndentStep, false);
            } else if (value.is_array() && !value.empty()) {
                m_out.push_back('\n');
                for (const Json &item : value)
                    listItem(item, indent + yamlIndentStep, false);
            } else {
                m_out.push_back(' ');
                scalarOrEmpty(value, indent + yamlIndentStep);
                if (!endsWithLineBreak())
                    m_out.push_back('\n');
            }
        }

        /// `indent` is the column of the hyphen.
        void listItem(const Json &value, int indent, bool placed)
        {
            if (!placed)
                appendYamlIndent(m_out, indent);
            m_out.append("- ");
            const int inner = indent + yamlIndentStep;
            if (value.is_object() && !value.empty()) {
                bool first = true;
                for (const auto &[name, item] : value.items()) {
                    mapEntry(name, item, inner, first);
                    first = false;
                }
            } else if (value.is_array() && !value.empty()) {
                bool first = true;
                for (const Json &item : value) {
                    listItem(item, inner, first);
                    first = false;
                }
            } else {
                scalarOrEmpty(value, inner);
                if (!endsWithLineBreak())
                    m_out.push_back('\n');
            }
        }

        /// A scalar, an empty map or list, or a literal block whose lines
        /// stand at `blockIndent`.
        void scalarOrEmpty(const Json &value, int blockIndent)
        {
            switch (value.type()) {
            case Json::value_t::object:
                m_out.append("{}");
                break;
            case Json::value_t::array:
                m_out.append("[]");
                break;
            case Json::value_t::string: {
                const std::string &text = value.get_ref<const std::string &>();
                if (fitsYamlLiteralBlock(text))
                    appendYamlLiteralBlock(m_out, text, blockIndent);
                else
                    appendYamlQuoted(m_out, text);
                break;
            }
            case Json::value_t::boolean:
                m_out.append(value.get<bool>() ? "true" : "false");
                break;
            case Json::value_t::number_integer:
                appendYamlInteger(m_out, value.get<std::int64_t>());
                break;
            case Json::value_t::number_unsigned:
                appendYamlInteger(m_out, value.get<std::uint64_t>());
                break;
            case Json::value_t::number_float:
                appendYamlFloat(m_out, value.get<double>());
                break;
            case Json::value_t::null:
            case Json::value_t::binary:
            case Json::value_t::discarded:
                m_out.append("null");
                break;
            }
        }

        [[nodiscard]] bool endsWithLineBreak() const { return !m_out.empty() && m_out.back() == '\n'; }

        std::string &m_out;
    };
}

bool Yaml::keyNeedsQuotes(std::string_view key)
{
    if (key.empty())
        return true;
    // "<<" would merge another map in.
    static constexpr std::array<std::string_view, 8> reserved { "true", "false", "null", "~", "?", ":", "-", "<<" };
    for (const std::string_view word : reserved)
        if (key == word)
            return true;
    if (isYamlBlank(key.front()) || isYamlBlank(key.back()))
        return true;
    if (key.find_first_of("\n\r") != std::string_view::npos)
        return true;
    // Indicators that start something else than a plain text; quotes and the
    // tag and reserved signs too, or the key would not read back as itself.
    if (std::string_view("{}[]>,&*#|@%!'\"`").find(key.front()) != std::string_view::npos)
        return true;
    if (isPlainDecimalNumber(key) || isOtherYamlScalarWord(key) || isYaml11ScalarWord(key))
        return true;
    // Document markers when the key starts a line.
    if (key.starts_with("---") || key.starts_with("..."))
        return true;
    if ((key.front() == '-' || key.front() == '?') && key.size() > 1 && isYamlBlank(key[1]))
        return true;
    std::size_t last = key.size();
    while (last > 0 && isYamlBlank(key[last - 1]))
        --last;
    if (last > 0 && key[last - 1] == ':')
        return true;
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
        if (key[i] == ':' && isYamlBlank(key[i + 1]))
            return true;
        if (isYamlBlank(key[i]) && key[i + 1] == '#')
            return true;
    }
    return hasYamlUnprintable(key);
}

std::string Yaml::encode(const Json &value)
{
    std::string out;
    out.reserve(estimatedYamlSize(value, 0));
    YamlEmitter(out).document(value);
    return out;
}

std::string Yaml::encodeEntries(const std::vector<Entry> &entries)
{
    std::string out;
    std::size_t estimate = 0;
    for (const auto &[key, value] : entries)
        estimate += key.size() + 2 + estimatedYamlSize(*value, yamlIndentStep);
    out.reserve(estimate);
    YamlEmitter(out).entries(entries);
    return out;
}

QString Yaml::encodeText(const Json &value)
{
    const std::string text = encode(value);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QCoro::Task<QString> Yaml::encodeTextTask(Json value)
{
    auto encoding = CoreTasks::runTask(&Yaml::encodeText, value);
    auto text = co_await std::move(encoding);
    co_return text;
}
