#pragma once

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json/Json.h"

/// One node of the user's own: an entry of the core configuration's
/// `proxies` list, keys in the order they were made.
using MelvoraNode = Json;
using MelvoraNodes = std::vector<MelvoraNode>;

/// What a pasted text gave: the nodes recognised, in input order, and how
/// many items were not.
struct MelvoraNodeInput
{
    MelvoraNodes nodes;
    int unrecognised = 0;
};

namespace MelvoraCustomNodes
{
    /// Every custom node's name begins with this.
    [[nodiscard]] const std::string &namePrefix();
    /// The three select groups that take custom nodes, in order.
    [[nodiscard]] const std::vector<std::string> &targetGroups();
    /// The name with the prefix, never twice.
    [[nodiscard]] std::string prefixed(const std::string &name);
    /// The file in the profiles directory.
    [[nodiscard]] QString filePath(const QString &profilesPath);
}

/// The custom nodes file: one JSON array of nodes, rewritten whole on every
/// change, owner-only and atomically.
class MelvoraCustomNodesFile final
{
public:
    using Warn = std::function<void(const QString &text)>;

    /// `profilesPath` is read on every call; `warn` gets load failures.
    MelvoraCustomNodesFile(std::function<QString()> profilesPath, Warn warn);

    [[nodiscard]] QString filePath() const;

    /// The stored nodes (those with text `name`, `type` and `server`); an
    /// empty list when the file is missing or cannot be read or decoded.
    [[nodiscard]] QCoro::Task<MelvoraNodes> load() const;

    /// Replaces the file with `nodes`. A file that does not decode as a list
    /// is first kept aside beside it, so a broken file is never lost to an
    /// empty list.
    [[nodiscard]] QCoro::Task<tl::expected<void, QString>> save(MelvoraNodes nodes) const;

private:
    std::function<QString()> m_profilesPath;
    Warn m_warn;
};

/// Nodes from pasted share links (one per whitespace-separated piece) or a
/// JSON object or list of nodes. Never throws.
[[nodiscard]] MelvoraNodeInput parseMelvoraNodeInput(const QString &text);

/// One node from a share link; nothing for an unknown scheme or a link that
/// misses what the scheme needs. Malformed text may throw std::exception.
[[nodiscard]] std::optional<MelvoraNode> parseMelvoraNodeLink(const QString &link);

/// The configuration with the nodes added to its `proxies` and to the
/// target select groups; the configuration unchanged for no nodes. An error
/// for a `proxies` or `proxy-groups` value that is not a list, or a node
/// without a text name.
[[nodiscard]] tl::expected<Json, QString> injectMelvoraCustomNodes(Json config, const MelvoraNodes &nodes);
