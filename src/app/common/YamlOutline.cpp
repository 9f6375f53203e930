/*
 * Answers two questions about a YAML text without building a tree: whether its first document is a
 * mapping, and whether that mapping has a proxies list with a named and typed entry. libyaml turns
 * the bytes into events, and readEvents feeds them one by one to an OutlineReader, which keeps a
 * stack of the open collections. A node that ends is reduced to a small shape, which goes to the
 * collection around it or becomes the root when none is open. The two public functions differ in
 * where the parser takes its bytes from and share the rest.
 */
#include "common/YamlOutline.h"

#include <QFile>

#include <yaml.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace
{
    // Null is kept apart from scalar so that an entry written as "name:" with no value does not
    // count as having a name.
    enum class OutlineKind : std::uint8_t
    {
        null,
        scalar,
        sequence,
        map,
    };

    /// The keys the outline looks for; every other scalar is `other`.
    enum class OutlineKey : std::uint8_t
    {
        other,
        proxies,
        name,
        type,
    };

    /// What a finished node tells the collection holding it (and an alias
    /// to it), so nothing of the node itself is kept.
    struct OutlineShape
    {
        OutlineKind kind = OutlineKind::null;
        OutlineKey key = OutlineKey::other;
        bool namedProxy = false; ///< a mapping whose first name and type are scalars
        bool holdsNamedProxy = false; ///< a list holding such a mapping
        bool hasRoutes = false; ///< a mapping whose first proxies is such a list
    };

    // The running state of one collection that has started but not ended. The seen and scalar
    // flags matter for mappings, holdsNamedProxy for sequences; shape() masks out whatever does
    // not fit the kind.
    struct OutlineFrame
    {
        OutlineKind kind = OutlineKind::map;
        std::optional<std::string> anchor;
        // libyaml does not mark which node in a mapping is a key and which a value, they simply
        // alternate, so this flag is the only record of whose turn it is.
        bool awaitingKey = true;
        // The looked-for key whose value comes next; `other` makes takeValue ignore that value.
        OutlineKey pendingKey = OutlineKey::other;
        bool seenProxies = false;
        bool seenName = false;
        bool seenType = false;
        bool nameIsScalar = false;
        bool typeIsScalar = false;
        bool holdsNamedProxy = false;
        bool hasRoutes = false;

        // May be called while the collection is still open; the kind is then right and the flags
        // tell only what has been read so far.
        [[nodiscard]] OutlineShape shape() const
        {
            OutlineShape shape;
            shape.kind = kind;
            shape.namedProxy = kind == OutlineKind::map && nameIsScalar && typeIsScalar;
            shape.holdsNamedProxy = kind == OutlineKind::sequence && holdsNamedProxy;
            shape.hasRoutes = kind == OutlineKind::map && hasRoutes;
            return shape;
        }

        /// A map key is looked up by its first occurrence only, as a reader
        /// of the whole document finds it.
        void takeKey(const OutlineShape &key)
        {
            // Reset first, so that the value after an uninteresting or repeated key is not
            // credited to the key before it.
            pendingKey = OutlineKey::other;
            if (key.kind != OutlineKind::scalar)
                return;
            bool *seen = nullptr;
            switch (key.key) {
            case OutlineKey::proxies:
                seen = &seenProxies;
                break;
            case OutlineKey::name:
                seen = &seenName;
                break;
            case OutlineKey::type:
                seen = &seenType;
                break;
            case OutlineKey::other:
                return;
            }
            // With "name: a" followed by "name: [x]", the second key leaves pendingKey at `other`,
            // so the list is ignored and nameIsScalar stays true.
            if (!*seen) {
                *seen = true;
                pendingKey = key.key;
            }
        }

        void takeValue(const OutlineShape &value)
        {
            switch (pendingKey) {
            case OutlineKey::proxies:
                // A null, a scalar, a mapping, or a list without a suitable entry all give false
                // here.
                hasRoutes = value.kind == OutlineKind::sequence && value.holdsNamedProxy;
                break;
            case OutlineKey::name:
                nameIsScalar = value.kind == OutlineKind::scalar;
                break;
            case OutlineKey::type:
                typeIsScalar = value.kind == OutlineKind::scalar;
                break;
            case OutlineKey::other:
                break;
            }
        }

        void take(const OutlineShape &node)
        {
            if (kind == OutlineKind::sequence) {
                // One matching item is enough; the other items may be of any kind and never undo
                // it.
                holdsNamedProxy = holdsNamedProxy || node.namedProxy;
                return;
            }
            if (awaitingKey)
                takeKey(node);
            else
                takeValue(node);
            // A nested collection arrives here once, when it has closed, so it flips the turn once
            // like a scalar does, however much it holds.
            awaitingKey = !awaitingKey;
        }
    };

    /// A plain scalar without a tag that a YAML reader takes for null.
    bool isYamlNull(const yaml_event_t &event)
    {
        const auto &scalar = event.data.scalar;
        // Quoting or tagging makes the text a real value: ~ is null, while "~" in quotes is a
        // scalar.
        if (scalar.style != YAML_PLAIN_SCALAR_STYLE || scalar.tag != nullptr)
            return false;
        const std::string_view text(reinterpret_cast<const char *>(scalar.value), scalar.length);
        return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
    }

    // Compares the text alone, so a quoted key matches as well as a plain one. It also runs on
    // values, which does no harm because takeValue looks at their kind and not at their key.
    OutlineKey outlineKeyOf(const yaml_event_t &event)
    {
        const auto &scalar = event.data.scalar;
        const std::string_view text(reinterpret_cast<const char *>(scalar.value), scalar.length);
        if (text == "proxies")
            return OutlineKey::proxies;
        if (text == "name")
            return OutlineKey::name;
        if (text == "type")
            return OutlineKey::type;
        return OutlineKey::other;
    }

    // Copies the anchor's name, because the event that owns the characters is deleted right after
    // it has been taken.
    std::optional<std::string> anchorOf(const yaml_char_t *anchor)
    {
        if (anchor == nullptr)
            return std::nullopt;
        return std::string(reinterpret_cast<const char *>(anchor));
    }

    /// Follows the events of the first document; keeps one frame per open
    /// collection and one shape per anchor.
    class OutlineReader
    {
    public:
        /// Whether to read on; an error ends the read.
        tl::expected<bool, QString> take(const yaml_event_t &event)
        {
            switch (event.type) {
            case YAML_NO_EVENT:
            case YAML_STREAM_START_EVENT:
            case YAML_DOCUMENT_START_EVENT:
                return true;
            // The end of the first document stops the read, so later documents are not parsed. A
            // text with no document at all gets here through the stream end, with no root set.
            case YAML_DOCUMENT_END_EVENT:
            case YAML_STREAM_END_EVENT:
                return false;
            case YAML_ALIAS_EVENT: {
                if (auto deep = checkDepth(); !deep)
                    return tl::unexpected(deep.error());
                // Anchors are looked up in reading order: an alias placed before its anchor is an
                // error, and a reused anchor name gives the latest node.
                const auto found = m_anchors.find(reinterpret_cast<const char *>(event.data.alias.anchor));
                if (found == m_anchors.end())
                    return tl::unexpected(u"the alias *%1 names no anchor"_s.arg(
                        QString::fromUtf8(reinterpret_cast<const char *>(event.data.alias.anchor))));
                // The alias is replayed as one finished node from its stored shape, so chains of
                // aliases cost no expansion.
                finish(found->second);
                return true;
            }
            case YAML_SCALAR_EVENT: {
                if (auto deep = checkDepth(); !deep)
                    return tl::unexpected(deep.error());
                OutlineShape shape;
                // A null scalar keeps the default shape, which as a key matches nothing and as a
                // value is no scalar.
                if (!isYamlNull(event)) {
                    shape.kind = OutlineKind::scalar;
                    shape.key = outlineKeyOf(event);
                }
                if (auto anchor = anchorOf(event.data.scalar.anchor))
                    m_anchors[*anchor] = shape;
                finish(shape);
                return true;
            }
            case YAML_SEQUENCE_START_EVENT:
                return open(OutlineKind::sequence, anchorOf(event.data.sequence_start.anchor));
            case YAML_MAPPING_START_EVENT:
                return open(OutlineKind::map, anchorOf(event.data.mapping_start.anchor));
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                close();
                return true;
            }
            return true;
        }

        // Without a root both answers stay false, as for an empty text, which is not an error.
        [[nodiscard]] YamlOutline::Outline outline() const
        {
            YamlOutline::Outline result;
            if (m_root) {
                result.topLevelIsMap = m_root->kind == OutlineKind::map;
                result.hasNamedProxies = m_root->hasRoutes;
            }
            return result;
        }

    private:
        /// The node about to start stands one level below every open collection.
        [[nodiscard]] tl::expected<void, QString> checkDepth() const
        {
            // With maxDepth at 256, a node inside 256 open collections passes and one inside 257
            // is refused. Scalars and aliases are checked too, not just collections.
            if (m_open.size() > static_cast<std::size_t>(YamlOutline::maxDepth))
                return tl::unexpected(u"the document is nested deeper than %1 levels"_s.arg(YamlOutline::maxDepth));
            return {};
        }

        // The depth is checked before the push, which bounds the stack whatever the text holds.
        tl::expected<bool, QString> open(OutlineKind kind, std::optional<std::string> anchor)
        {
            if (auto deep = checkDepth(); !deep)
                return tl::unexpected(deep.error());
            OutlineFrame frame;
            frame.kind = kind;
            // Known from here on, so an alias inside the collection finds it.
            if (anchor)
                m_anchors[*anchor] = frame.shape();
            frame.anchor = std::move(anchor);
            m_open.push_back(std::move(frame));
            return true;
        }

        // Completes the innermost collection and reports it outwards.
        void close()
        {
            if (m_open.empty())
                return;
            // The frame leaves the stack before finish() runs, so that the shape goes to the
            // enclosing collection and not back to itself.
            const OutlineFrame frame = std::move(m_open.back());
            m_open.pop_back();
            const OutlineShape shape = frame.shape();
            // Replaces the provisional shape stored by open(), so aliases after this point see the
            // complete result.
            if (frame.anchor)
                m_anchors[*frame.anchor] = shape;
            finish(shape);
        }

        // The one way out for every finished node, whether scalar, alias or closed collection.
        void finish(const OutlineShape &shape)
        {
            if (m_open.empty())
                m_root = shape;
            else
                m_open.back().take(shape);
        }

        // Innermost collection last.
        std::vector<OutlineFrame> m_open;
        std::unordered_map<std::string, OutlineShape> m_anchors;
        // Empty until the top-level node has finished.
        std::optional<OutlineShape> m_root;
    };

    // Owns the libyaml parser and frees it only if it was initialised. It cannot be copied, since
    // two copies would free the same buffers.
    class OutlineParser
    {
    public:
        OutlineParser() { m_ready = yaml_parser_initialize(&m_parser) != 0; }
        ~OutlineParser()
        {
            if (m_ready)
                yaml_parser_delete(&m_parser);
        }
        OutlineParser(const OutlineParser &) = delete;
        OutlineParser &operator=(const OutlineParser &) = delete;

        // Null when initialisation failed; check this before setting an input or parsing.
        [[nodiscard]] yaml_parser_t *get() { return m_ready ? &m_parser : nullptr; }

        [[nodiscard]] QString error() const
        {
            QString text = m_parser.problem ? QString::fromUtf8(m_parser.problem) : u"cannot read the text"_s;
            if (m_parser.context)
                text = QString::fromUtf8(m_parser.context) + u": "_s + text;
            return text
                + u" at line %1, column %2"_s.arg(m_parser.problem_mark.line + 1).arg(m_parser.problem_mark.column + 1);
        }

    private:
        yaml_parser_t m_parser {};
        bool m_ready = false;
    };

    // Expects a parser that is ready and has its input set. Ends at the first of a syntax error, a
    // refusal by the reader, or the end of the first document.
    tl::expected<YamlOutline::Outline, QString> readEvents(OutlineParser &parser)
    {
        OutlineReader reader;
        while (true) {
            yaml_event_t event {};
            if (yaml_parser_parse(parser.get(), &event) == 0)
                return tl::unexpected(parser.error());
            const tl::expected<bool, QString> more = reader.take(event);
            // Deleted before the result is examined, so that the error and end paths release the
            // event too.
            yaml_event_delete(&event);
            if (!more)
                return tl::unexpected(more.error());
            if (!*more)
                return reader.outline();
        }
    }

    // The read callback in the form libyaml expects: 1 with a size of 0 means end of input, and 0
    // means failure, which makes the parse fail.
    int readOutlineFile(void *data, unsigned char *buffer, size_t size, size_t *sizeRead)
    {
        auto *file = static_cast<QFile *>(data);
        const qint64 read = file->read(reinterpret_cast<char *>(buffer), static_cast<qint64>(size));
        if (read < 0)
            return 0;
        *sizeRead = static_cast<size_t>(read);
        return 1;
    }
}

tl::expected<YamlOutline::Outline, QString> YamlOutline::read(const QByteArray &text)
{
    OutlineParser parser;
    if (!parser.get())
        return tl::unexpected(u"cannot start the YAML reader"_s);
    // The parser keeps a pointer into `text` instead of a copy; that holds because parsing ends
    // before this function returns.
    yaml_parser_set_input_string(
        parser.get(), reinterpret_cast<const unsigned char *>(text.constData()), static_cast<size_t>(text.size()));
    return readEvents(parser);
}

tl::expected<YamlOutline::Outline, QString> YamlOutline::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tl::unexpected(u"cannot read "_s + path + u": "_s + file.errorString());
    // Declared after the file, so the parser, which holds a pointer to the file, is destroyed
    // first.
    OutlineParser parser;
    if (!parser.get())
        return tl::unexpected(u"cannot start the YAML reader"_s);
    yaml_parser_set_input(parser.get(), &readOutlineFile, &file);
    return readEvents(parser);
}
