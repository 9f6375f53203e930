#pragma once

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/Json.h"

/// One node of the user's own: an entry of the core configuration's
/// `proxies` list, keys in the order they were made.
using MelvoraNode = Json;
using MelvoraNodes = std::vector<MelvoraNode>;

/// Why a node was refused: what no core can use.
enum class MelvoraNodeProblem
{
    /// Maps and lists nested deeper than maxNodeDepth (or a JSON text too
    /// deep to read at all).
    tooDeep,
    /// Larger than maxNodeKilobytes as JSON text.
    tooLarge,
    /// A port that is not a whole number from 1 to 65535.
    badPort,
    /// A server that is empty or holds blanks or control characters.
    badServer,
    /// A type that is empty or holds blanks or control characters.
    badType,
    /// A Shadowsocks plugin, which the node format built here cannot carry.
    ssPlugin,
};

struct MelvoraNodeRefusal
{
    MelvoraNodeProblem problem = MelvoraNodeProblem::tooDeep;
    /// The port or plugin as given (cut to a few dozen characters).
    QString detail;

    bool operator==(const MelvoraNodeRefusal &) const = default;
};

/// What a pasted text gave: the nodes recognised, in input order, how many
/// items were not (the refused ones among them), and why each refused item
/// was refused, in input order.
struct MelvoraNodeInput
{
    MelvoraNodes nodes;
    int unrecognised = 0;
    std::vector<MelvoraNodeRefusal> refusals;
};

/// Thrown by parseMelvoraNodeLink for a link that reads as a node no core
/// can use.
class MelvoraNodeRefused final : public std::runtime_error
{
public:
    explicit MelvoraNodeRefused(MelvoraNodeRefusal refusal);

    [[nodiscard]] const MelvoraNodeRefusal &refusal() const { return m_refusal; }

private:
    MelvoraNodeRefusal m_refusal;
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

    /// How deeply maps and lists may nest in one node, the node itself
    /// counted: real nodes nest a few levels, and the configuration that
    /// carries them must stay within what the core's reader takes.
    inline constexpr int maxNodeDepth = 16;
    /// How large one node may be as JSON text.
    inline constexpr int maxNodeKilobytes = 64;

    /// The depth and size limits alone; safe on a value of any depth.
    [[nodiscard]] std::optional<MelvoraNodeRefusal> boundsProblem(const Json &node);
    /// Why no core could use the node, or nothing: the limits above, then
    /// the port, the server and the type.
    [[nodiscard]] std::optional<MelvoraNodeRefusal> problemOf(const MelvoraNode &node);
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

    /// The stored nodes (those with text `name`, `type` and `server`, within
    /// the depth and size limits); an empty list when the file is missing or
    /// cannot be read or decoded.
    [[nodiscard]] QCoro::Task<MelvoraNodes> load() const;

    /// Replaces the file with `nodes`, one node per line. A file that does
    /// not decode as a list, or holds entries the load skips, is first kept
    /// aside beside it, so nothing stored is lost to the rewrite.
    [[nodiscard]] QCoro::Task<tl::expected<void, QString>> save(MelvoraNodes nodes) const;

private:
    std::function<QString()> m_profilesPath;
    Warn m_warn;
};

/// Nodes from pasted share links (one per whitespace-separated piece) or a
/// JSON object or list of nodes. JSON is read within the panel client's
/// depth limit; nodes no core can use are refused with the reason. Never
/// throws.
[[nodiscard]] MelvoraNodeInput parseMelvoraNodeInput(const QString &text);

/// One node from a share link; nothing for an unknown scheme or a link that
/// misses what the scheme needs. Throws MelvoraNodeRefused for a node no
/// core can use; other malformed text may throw std::exception.
[[nodiscard]] std::optional<MelvoraNode> parseMelvoraNodeLink(const QString &link);

/// The configuration with the nodes added to its `proxies` and to the
/// target select groups; the configuration unchanged for no nodes. An error
/// for a `proxies` or `proxy-groups` value that is not a list, or a node
/// without a text name.
[[nodiscard]] tl::expected<Json, QString> injectMelvoraCustomNodes(Json config, const MelvoraNodes &nodes);
