/*
 * Turns pasted text into proxy nodes, keeps them in a JSON file and merges them into the core's
 * configuration. parseMelvoraNodeInput takes JSON maps or share links separated by blanks, and
 * both ways pass problemOf before a node is handed out. Inside the parsers a known but unusable
 * node travels as a MelvoraNodeRefused exception, which becomes a counted refusal in the result.
 * MelvoraCustomNodesFile loads and saves the list, and injectMelvoraCustomNodes adds it to the
 * proxies and to the target groups. Parsing, loading and saving share the depth and size limits of
 * boundsProblem.
 */
#include "melvora/MelvoraCustomNodes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "common/CoreTasks.h"
#include "common/FileExt.h"
#include "common/YamlOutline.h"

using namespace Qt::StringLiterals;

// The configuration holds a node at its third level (top, proxies, node):
// whatever a node may hold, the core's reader must still take.
static_assert(MelvoraCustomNodes::maxNodeDepth + 2 <= YamlOutline::maxDepth);

namespace
{
    // A group member whose name contains this text counts as a manual entry;
    // injectMelvoraCustomNodes puts new nodes in front of the trailing run of them.
    const std::string manualMarker = "手动";

    std::string utf8(const QString &text)
    {
        return text.toStdString();
    }

    QString qtext(const std::string &text)
    {
        return QString::fromStdString(text);
    }

    /// A value as text: strings as they are, numbers in their digits.
    std::string textForm(const Json &value)
    {
        if (value.is_string())
            return value.get<std::string>();
        if (value.is_null())
            return "null";
        return value.dump();
    }

    // A key that holds null counts as missing, so a caller that gets true can use at() without a
    // throw and has a real value.
    bool present(const Json &object, const char *key)
    {
        const auto found = object.find(key);
        return found != object.end() && !found->is_null();
    }

    std::string textOf(const Json &object, const char *key)
    {
        return present(object, key) ? textForm(object.at(key)) : std::string();
    }

    // Blanks around the number are dropped and the rest must be a whole number: " 443 " gives 443,
    // while "443.0" and empty text give nothing.
    std::optional<qint64> parseInteger(const std::string &text)
    {
        bool ok = false;
        const qint64 value = qtext(text).trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }

    /// Base64 in either alphabet, padding optional, to UTF-8 text; throws
    /// on anything else.
    QString fromBase64(QString text)
    {
        // The decoder is used with the standard alphabet, so the URL-safe characters are mapped to
        // it first. Trimming must come before the padding, as blanks would count towards the
        // length: ten characters need two "=".
        text.replace(u'-', u'+').replace(u'_', u'/');
        text = text.trimmed();
        while (text.size() % 4 != 0)
            text.append(u'=');
        // Without the abort option Qt skips characters outside the alphabet, and damaged text
        // would decode to something else instead of failing.
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw std::invalid_argument("not base64");
        // Stateless makes a multi-byte character cut off at the end an error; otherwise the
        // decoder would hold it back for a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() does its work on conversion to QString, so hasError() has an answer only after
        // this line.
        QString result = decoder.decode(*decoded);
        if (decoder.hasError())
            throw std::invalid_argument("not UTF-8");
        return result;
    }

    /// "1" and "true" exactly.
    bool truthy(const std::optional<QString> &value)
    {
        return value && (*value == u"1"_s || *value == u"true"_s);
    }

    /// Outside text shown back to the user, cut to a few dozen characters.
    QString refusalDetail(const QString &text)
    {
        // The ellipsis counts towards the limit: 32 characters stay whole, while 33 become the
        // first 31 and the ellipsis.
        constexpr qsizetype shown = 32;
        return text.size() > shown ? text.left(shown - 1) + u'…' : text;
    }

    [[noreturn]] void refuseNode(MelvoraNodeProblem problem, const QString &detail = QString())
    {
        throw MelvoraNodeRefused(MelvoraNodeRefusal { problem, refusalDetail(detail) });
    }

    /// The JSON text decoded within the panel client's depth limit; a text
    /// too deep for it is refused as such, other broken text throws.
    Json decodeNodeJson(const std::string &text)
    {
        tl::expected<Json, QString> decoded = CoreTasks::decodeJsonUtf8(text);
        if (decoded)
            return std::move(*decoded);
        // The depth is looked at after decoding has failed, to tell nesting past the limit, which
        // the user is told about, from plain syntax errors.
        if (CoreTasks::jsonNestsDeeperThan(text, CoreTasks::maxJsonDepth))
            refuseNode(MelvoraNodeProblem::tooDeep);
        throw std::invalid_argument(decoded.error().toStdString());
    }

    /// How deeply maps and lists nest in a value (the value itself counted, a
    /// scalar 0) and about how long its JSON text is. Walks without
    /// recursion and stops once either passes its limit, so a value of any
    /// depth or width is measured safely.
    struct NodeExtent
    {
        int depth = 0;
        std::size_t bytes = 0;
    };

    // For {"a":{"b":1}} the outer map is depth 1 and the inner one 2, while the number adds no
    // depth. The size comes to 2+5 for the outer map and its key, the same again for the inner
    // one, and 8 for the number: 22. It is an estimate, not the exact length.
    NodeExtent nodeExtent(const Json &value, int depthLimit, std::size_t byteLimit)
    {
        NodeExtent extent;
        std::vector<std::pair<const Json *, int>> pending { { &value, 1 } };
        // After an early stop the figures cover just the part walked. They show that a limit was
        // passed, not by how much, so callers should do no more than compare them with the limits
        // they gave.
        while (!pending.empty() && extent.depth <= depthLimit && extent.bytes <= byteLimit) {
            const auto [item, depth] = pending.back();
            pending.pop_back();
            if (item->is_object()) {
                extent.depth = std::max(extent.depth, depth);
                extent.bytes += 2;
                for (const auto &[key, child] : item->get_ref<const Json::object_t &>()) {
                    extent.bytes += key.size() + 4;
                    pending.emplace_back(&child, depth + 1);
                    // Leaving the loop here keeps the pending list from growing with a very wide
                    // container once the size is already too large.
                    if (extent.bytes > byteLimit)
                        break;
                }
            } else if (item->is_array()) {
                extent.depth = std::max(extent.depth, depth);
                extent.bytes += 2;
                for (const Json &child : *item) {
                    extent.bytes += 1;
                    pending.emplace_back(&child, depth + 1);
                    if (extent.bytes > byteLimit)
                        break;
                }
            } else if (item->is_string()) {
                extent.bytes += item->get_ref<const std::string &>().size() + 2;
            } else {
                extent.bytes += 8;
            }
        }
        return extent;
    }

    bool isUsablePort(const Json &port)
    {
        // is_number_integer() is true for unsigned values as well, so they are taken first and the
        // signed branch sees the rest. Text such as "443" and fractions fail; fromClashMap turns
        // text ports into integers before this check.
        if (port.is_number_unsigned())
            return port.get<std::uint64_t>() >= 1 && port.get<std::uint64_t>() <= 65535;
        if (port.is_number_integer())
            return port.get<std::int64_t>() >= 1 && port.get<std::int64_t>() <= 65535;
        return false;
    }

    /// A server or type: some text, without blanks or control characters
    /// (a line break would end the entry in the core's configuration).
    bool isPlainNodeWord(const Json &value)
    {
        // The type test must come first, because get_ref() throws on a value that is not a string.
        if (!value.is_string() || value.get_ref<const std::string &>().empty())
            return false;
        const QString text = QString::fromStdString(value.get<std::string>());
        return std::none_of(
            text.cbegin(), text.cend(), [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
    }

    /// The port a link writes after its host when it is a whole number that
    /// no port can be; nothing otherwise.
    std::optional<QString> impossiblePort(const QString &link)
    {
        const qsizetype start = link.indexOf(u"://"_s) + 3;
        qsizetype end = link.size();
        for (const QChar stop : { u'/', u'?', u'#' }) {
            const qsizetype at = link.indexOf(stop, start);
            if (at >= 0 && at < end)
                end = at;
        }
        const QString authority = link.mid(start, end - start);
        const qsizetype colon = authority.lastIndexOf(u':');
        // A last colon before "@" belongs to the credentials, and one before "]" lies inside an
        // IPv6 address. "[::1]" therefore has no port to report.
        if (colon < authority.lastIndexOf(u'@') || colon < authority.lastIndexOf(u']'))
            return std::nullopt;
        const QString written = authority.mid(colon + 1);
        static const QRegularExpression wholeNumber(u"^-?[0-9]+$"_s);
        if (!wholeNumber.match(written).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 port = written.toLongLong(&ok);
        // A number too long for qint64 leaves ok false and is reported as impossible too.
        if (ok && port >= 1 && port <= 65535)
            return std::nullopt;
        return written;
    }

    struct LinkParts
    {
        QString host;
        int port = 0;
        QString name;
        QString user;
        QUrlQuery query;

        // Tells a missing key from an empty one, so a caller's default applies to the missing key
        // alone: without "path" wsOptions writes "/", while "path=" stays empty. nonEmpty() treats
        // both as empty text.
        [[nodiscard]] std::optional<QString> value(const QString &key) const
        {
            if (!query.hasQueryItem(key))
                return std::nullopt;
            return query.queryItemValue(key, QUrl::FullyDecoded);
        }
        [[nodiscard]] QString nonEmpty(const QString &key) const { return value(key).value_or(QString()); }
    };

    std::optional<LinkParts> uriParts(const QString &link)
    {
        const QUrl url(link, QUrl::StrictMode);
        // QUrl rejects the whole link when the port is out of range, so the port is looked for
        // again in the raw text to give the user that reason instead of a plain "not recognised".
        if (!url.isValid()) {
            if (const auto port = impossiblePort(link))
                refuseNode(MelvoraNodeProblem::badPort, *port);
            return std::nullopt;
        }
        // port() is -1 when the link names none, and no default is filled in. Port 0 passes here
        // and is refused later by problemOf.
        if (url.host().isEmpty() || url.port() < 0)
            return std::nullopt;
        LinkParts parts;
        parts.host = url.host();
        parts.port = url.port();
        const QString fragment = url.fragment(QUrl::FullyDecoded);
        // A link without a fragment is named after its address, as in "example.com:443".
        parts.name = fragment.isEmpty() ? parts.host + u':' + QString::number(parts.port) : fragment;
        // userInfo() refuses full decoding, as a colon could not be told apart.
        parts.user = QUrl::fromPercentEncoding(url.userInfo(QUrl::FullyEncoded).toUtf8());
        parts.query = QUrlQuery(url);
        return parts;
    }

    MelvoraNode baseNode(const LinkParts &parts, const char *type)
    {
        MelvoraNode node = Json::object();
        node["name"] = MelvoraCustomNodes::prefixed(utf8(parts.name));
        node["type"] = type;
        node["server"] = utf8(parts.host);
        node["port"] = parts.port;
        return node;
    }

    Json wsOptions(const LinkParts &parts)
    {
        Json options = Json::object();
        options["path"] = utf8(parts.value(u"path"_s).value_or(u"/"_s));
        const QString host = parts.nonEmpty(u"host"_s);
        if (!host.isEmpty())
            options["headers"] = Json { { "Host", utf8(host) } };
        return options;
    }

    void putIfNotEmpty(MelvoraNode &node, const char *key, const QString &value)
    {
        if (!value.isEmpty())
            node[key] = utf8(value);
    }

    std::optional<MelvoraNode> vmess(const QString &link)
    {
        const Json data = decodeNodeJson(utf8(fromBase64(link.mid(8))));
        if (!data.is_object())
            throw std::invalid_argument("vmess data is not an object");
        // Going through text accepts the port both as 443 and as "443".
        const std::optional<qint64> port = parseInteger(textOf(data, "port"));
        // A missing field returns nothing and broken data throws, but parseMelvoraNodeInput counts
        // both as one unrecognised piece.
        if (!present(data, "add") || !port || !present(data, "id"))
            return std::nullopt;
        const std::string server = textForm(data.at("add"));
        MelvoraNode node = Json::object();
        const std::string name = present(data, "ps") ? textForm(data.at("ps")) : server + ":" + std::to_string(*port);
        node["name"] = MelvoraCustomNodes::prefixed(name);
        node["type"] = "vmess";
        node["server"] = server;
        // The range is not checked here; parseMelvoraNodeLink runs problemOf on the finished node.
        node["port"] = *port;
        node["uuid"] = textForm(data.at("id"));
        // A missing or unreadable "aid" becomes 0 rather than failing the node.
        node["alterId"] = present(data, "aid") ? parseInteger(textForm(data.at("aid"))).value_or(0) : 0;
        node["cipher"] = present(data, "scy") ? textForm(data.at("scy")) : std::string("auto");
        node["udp"] = true;
        const std::string network = present(data, "net") ? textForm(data.at("net")) : std::string("tcp");
        node["network"] = network;
        if (textOf(data, "tls") == "tls")
            node["tls"] = true;
        if (const std::string sni = textOf(data, "sni"); !sni.empty())
            node["servername"] = sni;
        if (network == "ws") {
            Json options = Json::object();
            options["path"] = present(data, "path") ? textForm(data.at("path")) : std::string("/");
            if (const std::string host = textOf(data, "host"); !host.empty())
                options["headers"] = Json { { "Host", host } };
            node["ws-opts"] = std::move(options);
        }
        return node;
    }

    void addVlessOptions(MelvoraNode &node, const LinkParts &parts)
    {
        node["udp"] = true;
        const QString network = parts.value(u"type"_s).value_or(u"tcp"_s);
        node["network"] = utf8(network);
        const QString security = parts.value(u"security"_s).value_or(u"none"_s);
        // Reality counts as TLS here, so such a node carries both the tls flag and its
        // reality-opts.
        if (security == u"tls"_s || security == u"reality"_s)
            node["tls"] = true;
        putIfNotEmpty(node, "flow", parts.nonEmpty(u"flow"_s));
        putIfNotEmpty(node, "servername", parts.nonEmpty(u"sni"_s));
        putIfNotEmpty(node, "client-fingerprint", parts.nonEmpty(u"fp"_s));
        if (truthy(parts.value(u"allowInsecure"_s)) || truthy(parts.value(u"insecure"_s)))
            node["skip-cert-verify"] = true;
        if (security == u"reality"_s) {
            Json reality = Json::object();
            reality["public-key"] = utf8(parts.nonEmpty(u"pbk"_s));
            if (const QString sid = parts.nonEmpty(u"sid"_s); !sid.isEmpty())
                reality["short-id"] = utf8(sid);
            node["reality-opts"] = std::move(reality);
        }
        if (network == u"ws"_s)
            node["ws-opts"] = wsOptions(parts);
        if (network == u"grpc"_s) {
            if (const QString service = parts.nonEmpty(u"serviceName"_s); !service.isEmpty())
                node["grpc-opts"] = Json { { "grpc-service-name", utf8(service) } };
        }
    }

    QString sniOf(const LinkParts &parts)
    {
        // "peer" is used when the "sni" key is missing. An "sni" that is present but empty stays
        // empty, and putIfNotEmpty then leaves the key out of the node.
        return parts.value(u"sni"_s).value_or(parts.nonEmpty(u"peer"_s));
    }

    void addHysteria2Options(MelvoraNode &node, const LinkParts &parts)
    {
        putIfNotEmpty(node, "sni", sniOf(parts));
        if (truthy(parts.value(u"insecure"_s)))
            node["skip-cert-verify"] = true;
        putIfNotEmpty(node, "obfs", parts.nonEmpty(u"obfs"_s));
        putIfNotEmpty(node, "obfs-password", parts.nonEmpty(u"obfs-password"_s));
        putIfNotEmpty(node, "ports", parts.nonEmpty(u"mport"_s));
    }

    void addTrojanOptions(MelvoraNode &node, const LinkParts &parts)
    {
        node["udp"] = true;
        putIfNotEmpty(node, "sni", sniOf(parts));
        if (truthy(parts.value(u"allowInsecure"_s)))
            node["skip-cert-verify"] = true;
        // A missing type and "tcp" both leave "network" out of the node, unlike vless, where it is
        // written in each case.
        const std::optional<QString> type = parts.value(u"type"_s);
        if (type && *type != u"tcp"_s)
            node["network"] = utf8(*type);
        if (type == u"ws"_s)
            node["ws-opts"] = wsOptions(parts);
    }

    /// A link whose user part is the node's credential: the node's type, the
    /// key the credential goes under, and what the rest of the link adds.
    struct CredentialLink
    {
        QLatin1StringView scheme;
        const char *type;
        const char *credentialKey;
        void (*addOptions)(MelvoraNode &node, const LinkParts &parts);
    };

    // linkNode compares these with the lower-cased scheme, so they must be written in lower case.
    // A further scheme whose user part is the credential needs just a row here. vmess and ss have
    // their own functions, because they pack their credentials differently.
    const CredentialLink credentialLinks[] = {
        { "vless"_L1, "vless", "uuid", addVlessOptions },
        { "trojan"_L1, "trojan", "password", addTrojanOptions },
        { "hysteria2"_L1, "hysteria2", "password", addHysteria2Options },
        { "hy2"_L1, "hysteria2", "password", addHysteria2Options },
    };

    // The credential is taken as it stands after percent-decoding, and a link with nothing before
    // "@" is not recognised. The common keys are set first, so addOptions can add to a node that
    // already has its server and port.
    std::optional<MelvoraNode> credentialNode(const CredentialLink &link, const LinkParts &parts)
    {
        if (parts.user.isEmpty())
            return std::nullopt;
        MelvoraNode node = baseNode(parts, link.type);
        node[link.credentialKey] = utf8(parts.user);
        link.addOptions(node, parts);
        return node;
    }

    std::optional<MelvoraNode> shadowsocks(const LinkParts &parts)
    {
        // The plugin carries part of the protocol: a node without it would
        // connect and fail.
        if (const QString plugin = parts.nonEmpty(u"plugin"_s); !plugin.isEmpty())
            refuseNode(MelvoraNodeProblem::ssPlugin, plugin.section(u';', 0, 0));
        // The user part is either "method:password" or the base64 of it. Base64 has no colon, so a
        // colon marks the plain form: "YWVzOnB3" has none and decodes to "aes:pw".
        QString credentials = parts.user;
        if (!credentials.contains(u':')) {
            credentials = fromBase64(credentials);
            if (!credentials.contains(u':'))
                return std::nullopt;
        }
        // The first colon splits, so a password may hold colons itself: "aes:a:b" gives the
        // password "a:b".
        const qsizetype colon = credentials.indexOf(u':');
        MelvoraNode node = baseNode(parts, "ss");
        node["cipher"] = utf8(credentials.left(colon));
        node["password"] = utf8(credentials.mid(colon + 1));
        node["udp"] = true;
        return node;
    }

    /// A node given as JSON: needs a text type and server and a port.
    std::optional<MelvoraNode> fromClashMap(const Json &map)
    {
        const auto type = map.find("type");
        const auto server = map.find("server");
        if (type == map.end() || !type->is_string() || server == map.end() || !server->is_string()
            || !present(map, "port"))
            return std::nullopt;
        // A port given as text is parsed, so "443" becomes the number 443, while 443.5 or "abc"
        // makes the entry unrecognised. Whether the number is in range is left to problemOf.
        const Json &rawPort = map.at("port");
        Json port;
        // Integers stay as they are, the unsigned ones above 2^63 too, so
        // that the range check sees them and not their wrapped value.
        if (rawPort.is_number_integer())
            port = rawPort;
        else if (const std::optional<qint64> parsed = parseInteger(textForm(rawPort)))
            port = *parsed;
        else
            return std::nullopt;
        const auto name = map.find("name");
        const std::string given = name != map.end() && name->is_string() ? name->get<std::string>() : std::string();
        // The whole map is copied, so options this code does not know reach the configuration
        // unchanged; just the name and the port are replaced.
        MelvoraNode node = map;
        // The fallback name prints the port, so this has to run before the port is moved into the
        // node.
        node["name"]
            = MelvoraCustomNodes::prefixed(given.empty() ? server->get<std::string>() + ":" + port.dump() : given);
        node["port"] = std::move(port);
        return node;
    }

    // Asks for the three texts alone. The port is not looked at, so load() returns a stored entry
    // without running problemOf on it again.
    bool isStoredNode(const Json &item)
    {
        if (!item.is_object())
            return false;
        for (const char *key : { "name", "type", "server" }) {
            const auto found = item.find(key);
            if (found == item.end() || !found->is_string())
                return false;
        }
        return true;
    }

    /// An entry the load takes: a node, and one small enough that copying
    /// and writing it cannot run out of stack.
    bool isLoadableNode(const Json &item)
    {
        return isStoredNode(item) && !MelvoraCustomNodes::boundsProblem(item);
    }

    // True when load() would return each entry of the file. save() asks this to learn whether
    // overwriting the file would lose something.
    bool loadTakesEverything(const Json &decoded)
    {
        return decoded.is_array() && std::all_of(decoded.begin(), decoded.end(), &isLoadableNode);
    }

    /// The share link's node, not yet checked for use.
    std::optional<MelvoraNode> linkNode(const QString &link)
    {
        const qsizetype separator = link.indexOf(u"://"_s);
        if (separator < 0)
            return std::nullopt;
        const QString scheme = link.left(separator).toLower();
        if (scheme == u"vmess"_s)
            return vmess(link);
        const auto credential = std::find_if(std::begin(credentialLinks), std::end(credentialLinks),
            [&scheme](const CredentialLink &known) { return scheme == known.scheme; });
        const bool credentialLink = credential != std::end(credentialLinks);
        // Unknown schemes leave before uriParts, which may throw about a bad port; a web address
        // with an odd port is therefore merely unrecognised.
        if (!credentialLink && scheme != u"ss"_s)
            return std::nullopt;
        const std::optional<LinkParts> parts = uriParts(link);
        if (!parts)
            return std::nullopt;
        if (!credentialLink)
            return shadowsocks(*parts);
        return credentialNode(*credential, *parts);
    }

    /// The decoded file, or why it is not a list.
    tl::expected<Json, QString> decodeFile(const QByteArray &bytes)
    {
        // The last argument turns exceptions off, so broken text comes back as a discarded value
        // that the next test catches.
        Json decoded = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (decoded.is_discarded())
            return tl::unexpected(u"not valid JSON"_s);
        return decoded;
    }
}

const std::string &MelvoraCustomNodes::namePrefix()
{
    static const std::string prefix = "🧪 自定义·";
    return prefix;
}

const std::vector<std::string> &MelvoraCustomNodes::targetGroups()
{
    // These are compared with the group names of the configuration as whole strings, emoji
    // included, so a changed character here means the group gets no custom nodes.
    static const std::vector<std::string> groups { "🌐 全局线路·总开关", "🏦 AI·金融·住宅", "🛠 全部节点·手动" };
    return groups;
}

std::string MelvoraCustomNodes::prefixed(const std::string &name)
{
    // A name that already has the prefix is returned as it is, so pasting an exported node back in
    // does not prefix it twice.
    return name.starts_with(namePrefix()) ? name : namePrefix() + name;
}

QString MelvoraCustomNodes::filePath(const QString &profilesPath)
{
    return QDir(profilesPath).filePath(u"mv_custom_nodes.json"_s);
}

std::optional<MelvoraNodeRefusal> MelvoraCustomNodes::boundsProblem(const Json &node)
{
    constexpr std::size_t maxBytes = static_cast<std::size_t>(maxNodeKilobytes) * 1024;
    const NodeExtent extent = nodeExtent(node, maxNodeDepth, maxBytes);
    if (extent.depth > maxNodeDepth)
        return MelvoraNodeRefusal { MelvoraNodeProblem::tooDeep, QString() };
    if (extent.bytes > maxBytes)
        return MelvoraNodeRefusal { MelvoraNodeProblem::tooLarge, QString() };
    return std::nullopt;
}

std::optional<MelvoraNodeRefusal> MelvoraCustomNodes::problemOf(const MelvoraNode &node)
{
    // The bounds come first because the port's text form below may dump a nested value, and within
    // the bounds that recursion stays shallow.
    if (auto bounds = boundsProblem(node))
        return bounds;
    const auto port = node.find("port");
    if (port == node.end() || !isUsablePort(*port))
        return MelvoraNodeRefusal { MelvoraNodeProblem::badPort,
            refusalDetail(port == node.end() ? QString() : qtext(textForm(*port))) };
    if (const auto server = node.find("server"); server == node.end() || !isPlainNodeWord(*server))
        return MelvoraNodeRefusal { MelvoraNodeProblem::badServer, QString() };
    if (const auto type = node.find("type"); type == node.end() || !isPlainNodeWord(*type))
        return MelvoraNodeRefusal { MelvoraNodeProblem::badType, QString() };
    return std::nullopt;
}

MelvoraNodeRefused::MelvoraNodeRefused(MelvoraNodeRefusal refusal)
    : std::runtime_error("the node cannot be used")
    , m_refusal(std::move(refusal))
{
}

MelvoraCustomNodesFile::MelvoraCustomNodesFile(std::function<QString()> profilesPath, Warn warn)
    : m_profilesPath(std::move(profilesPath))
    , m_warn(std::move(warn))
{
}

QString MelvoraCustomNodesFile::filePath() const
{
    return MelvoraCustomNodes::filePath(m_profilesPath());
}

QCoro::Task<MelvoraNodes> MelvoraCustomNodesFile::load() const
{
    const QString path = filePath();
    MelvoraNodes nodes;
    // A file that does not exist yet is the normal first state, so it gives an empty list without
    // a warning.
    if (!QFileInfo::exists(path))
        co_return nodes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (m_warn)
            m_warn(u"custom nodes load failed: "_s + file.errorString());
        co_return nodes;
    }
    const auto decoded = decodeFile(file.readAll());
    // A file that cannot be decoded also gives an empty list, but it is left untouched on disk;
    // the next save() sets a copy aside before it writes.
    if (!decoded) {
        if (m_warn)
            m_warn(u"custom nodes load failed: "_s + decoded.error());
        co_return nodes;
    }
    if (!decoded->is_array())
        co_return nodes;
    int skipped = 0;
    // Entries that are not nodes are dropped without being counted. The skipped number covers
    // those that have the needed texts and yet pass a limit.
    for (const Json &item : *decoded) {
        if (isLoadableNode(item))
            nodes.push_back(item);
        else if (isStoredNode(item))
            ++skipped;
    }
    if (skipped > 0 && m_warn)
        m_warn(u"custom nodes load skipped %1 node(s) nested too deeply or too large to use"_s.arg(skipped));
    co_return nodes;
}

QCoro::Task<tl::expected<void, QString>> MelvoraCustomNodesFile::save(MelvoraNodes nodes) const
{
    const QString path = filePath();
    // The write below replaces the whole file, so anything in it that load() could not return
    // would be lost. The old content is therefore tested by the load's own rules, and a copy is
    // kept if it fails them.
    if (QFile existing(path); existing.exists() && existing.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = existing.readAll();
        existing.close();
        const auto decoded = decodeFile(bytes);
        // A blank file does not decode either, but it holds nothing worth keeping.
        if (!bytes.trimmed().isEmpty() && (!decoded || !loadTakesEverything(*decoded))) {
            const QString aside
                = path + u".broken-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmsszzz"_s);
            // QFile::copy() does not overwrite, and the name carries milliseconds to keep copies
            // apart. If the copy fails, the save ends here with the old file still in place.
            if (!QFile::copy(path, aside))
                co_return tl::unexpected(u"could not keep the unreadable custom nodes file aside"_s);
            if (m_warn)
                m_warn((decoded ? u"custom nodes file held entries that were not loaded; kept as "_s
                                : u"custom nodes file did not decode; kept as "_s)
                    + aside);
        }
    }
    // One node per line: indenting every level would make a deep node many
    // times its size.
    std::string text = "[";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Checked before anything is written, so one oversized node fails the save and leaves the
        // file as it was. Written out, it would be skipped by the next load.
        if (MelvoraCustomNodes::boundsProblem(nodes[i]))
            co_return tl::unexpected(u"a custom node is nested too deeply or too large to store"_s);
        text += i == 0 ? "\n" : ",\n";
        text += nodes[i].dump();
    }
    // An empty list becomes "[]"; otherwise the closing bracket gets its own line after the last
    // node, which has no comma.
    text += nodes.empty() ? "]\n" : "\n]\n";
    if (const auto written = FileExt::writePrivate(path, QByteArray::fromStdString(text)); !written)
        co_return tl::unexpected(written.error().message);
    co_return {};
}

MelvoraNodeInput parseMelvoraNodeInput(const QString &text)
{
    MelvoraNodeInput result;
    // A refusal is counted as unrecognised too, so that number covers all failed pieces, and
    // refusals explains those with a known reason.
    const auto refused = [&result](const MelvoraNodeRefusal &refusal) {
        ++result.unrecognised;
        result.refusals.push_back(refusal);
    };
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return result;
    // The first character decides for the whole text: JSON and links cannot be mixed in one input.
    if (trimmed.startsWith(u'{') || trimmed.startsWith(u'[')) {
        const auto take = [&result, &refused](const Json &item) {
            std::optional<MelvoraNode> node = item.is_object() ? fromClashMap(item) : std::nullopt;
            if (!node) {
                ++result.unrecognised;
                return;
            }
            if (const auto problem = MelvoraCustomNodes::problemOf(*node)) {
                refused(*problem);
                return;
            }
            result.nodes.push_back(std::move(*node));
        };
        try {
            const Json decoded = decodeNodeJson(utf8(trimmed));
            if (decoded.is_array()) {
                // Each entry is judged by itself. Three maps of which one has port 70000 give two
                // nodes, one unrecognised entry and one refusal.
                for (const Json &item : decoded)
                    take(item);
            } else {
                take(decoded);
            }
        } catch (const MelvoraNodeRefused &refusal) {
            // Must stand before the std::exception handler, which would catch the refusal as well
            // and lose its reason. Broken JSON counts once, however many nodes it was meant to
            // hold.
            refused(refusal.refusal());
        } catch (const std::exception &) {
            ++result.unrecognised;
        }
        return result;
    }
    static const QRegularExpression whitespace(u"\\s+"_s);
    // Links may be separated by spaces or line breaks, and a failed one does not stop those after
    // it.
    for (const QString &piece : trimmed.split(whitespace, Qt::SkipEmptyParts)) {
        std::optional<MelvoraNode> node;
        try {
            node = parseMelvoraNodeLink(piece.trimmed());
        } catch (const MelvoraNodeRefused &refusal) {
            refused(refusal.refusal());
            continue;
        } catch (const std::exception &) {
            node.reset();
        }
        if (node)
            result.nodes.push_back(std::move(*node));
        else
            ++result.unrecognised;
    }
    return result;
}

std::optional<MelvoraNode> parseMelvoraNodeLink(const QString &link)
{
    // Nothing means the link was not recognised; a throw means it was understood but the node
    // cannot be used. Callers need to handle both.
    std::optional<MelvoraNode> node = linkNode(link);
    if (node) {
        if (auto problem = MelvoraCustomNodes::problemOf(*node))
            throw MelvoraNodeRefused(std::move(*problem));
    }
    return node;
}

tl::expected<Json, QString> injectMelvoraCustomNodes(Json config, const MelvoraNodes &nodes)
{
    // Without custom nodes the configuration goes back unchanged, even one that would fail the
    // checks below.
    if (nodes.empty())
        return config;
    if (!config.is_object())
        return tl::unexpected(u"the configuration is not a map"_s);
    Json proxies = Json::array();
    if (const auto found = config.find("proxies"); found != config.end() && !found->is_null()) {
        if (!found->is_array())
            return tl::unexpected(u"proxies is not a list"_s);
        // Moved out to avoid copying a long list. The configuration lacks its proxies until they
        // are put back below, which does no harm on an error return, as the local value is
        // dropped.
        proxies = std::move(*found);
    }
    // Starts with the names already in the configuration and grows with each node added, so one
    // set catches clashes with both. A name that is not text is entered in its printed form.
    std::unordered_set<std::string> known;
    known.reserve(proxies.size() + nodes.size());
    for (const Json &proxy : proxies) {
        if (proxy.is_object()) {
            const auto name = proxy.find("name");
            if (name != proxy.end())
                known.insert(name->is_string() ? name->get<std::string>() : name->dump());
        }
    }
    std::vector<std::string> added;
    for (const MelvoraNode &node : nodes) {
        const auto name = node.find("name");
        if (name == node.end() || !name->is_string())
            return tl::unexpected(u"a custom node has no text name"_s);
        // A taken name keeps its first owner: the custom node is left out of the proxies and of
        // added, so the groups do not get its name a second time.
        if (!known.insert(name->get<std::string>()).second)
            continue;
        proxies.push_back(node);
        added.push_back(name->get<std::string>());
    }
    config["proxies"] = std::move(proxies);
    // When each name was already taken, the groups are returned as they came.
    if (added.empty())
        return config;

    Json groups = Json::array();
    if (const auto found = config.find("proxy-groups"); found != config.end() && !found->is_null()) {
        if (!found->is_array())
            return tl::unexpected(u"proxy-groups is not a list"_s);
        groups = std::move(*found);
    }
    const auto &targets = MelvoraCustomNodes::targetGroups();
    for (Json &group : groups) {
        if (!group.is_object())
            continue;
        const auto name = group.find("name");
        const auto type = group.find("type");
        // Groups of another type are left alone, even under a target name.
        if (name == group.end() || !name->is_string() || type == group.end() || *type != "select")
            continue;
        if (std::find(targets.begin(), targets.end(), name->get<std::string>()) == targets.end())
            continue;
        Json members = Json::array();
        // A target group without a member list starts from an empty one and then holds just the
        // added nodes.
        if (const auto found = group.find("proxies"); found != group.end() && found->is_array())
            members = std::move(*found);
        // The trailing run of manual entries stays last.
        Json::array_t &list = members.get_ref<Json::array_t &>();
        auto tail = list.end();
        // Walks back from the end while members carry the marker. With A, B and two manual
        // entries, tail stops at the first manual one, and a new node N gives A, B, N and then the
        // two. A marked member further up is not moved.
        while (tail != list.begin()) {
            const Json &last = *(tail - 1);
            if (!last.is_string() || last.get_ref<const std::string &>().find(manualMarker) == std::string::npos)
                break;
            --tail;
        }
        // The manual entries are moved out before the erase, which destroys their old places and
        // invalidates tail.
        Json::array_t manual(std::make_move_iterator(tail), std::make_move_iterator(list.end()));
        list.erase(tail, list.end());
        std::unordered_set<std::string> held;
        held.reserve(list.size() + added.size());
        for (const Json &member : list) {
            if (member.is_string())
                held.insert(member.get<std::string>());
        }
        for (const std::string &member : added) {
            // A name the group already lists is not added again, and the new ones keep the order
            // of the nodes.
            if (held.insert(member).second)
                list.emplace_back(member);
        }
        for (Json &member : manual)
            list.push_back(std::move(member));
        // list refers into members, so the move has to wait until the manual entries are back in.
        group["proxies"] = std::move(members);
    }
    config["proxy-groups"] = std::move(groups);
    return config;
}
