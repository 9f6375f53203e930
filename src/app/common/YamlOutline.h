#pragma once

// What the local checks need to know of a YAML text, read as a stream of
// parser events instead of a built document: memory stays small and time
// linear whatever the text holds (a list of millions of items costs no more
// than its bytes to read).

#include <QByteArray>
#include <QString>

#include <tl/expected.hpp>

namespace YamlOutline
{
    /// Deepest nesting the core's reader takes, its top level counted as 0.
    /// Deeper text is refused here too.
    inline constexpr int maxDepth = 256;

    struct Outline
    {
        /// The first document is a mapping.
        bool topLevelIsMap = false;
        /// Its first `proxies` value is a list holding a mapping whose first
        /// `name` and `type` are scalars.
        bool hasNamedProxies = false;
    };

    /// The outline of the first document of `text`; the reader's message
    /// when the document is not valid YAML or nests deeper than maxDepth.
    /// Aliases count as the value they name.
    [[nodiscard]] tl::expected<Outline, QString> read(const QByteArray &text);

    /// read() on a file, streamed from disk.
    [[nodiscard]] tl::expected<Outline, QString> readFile(const QString &path);
}
