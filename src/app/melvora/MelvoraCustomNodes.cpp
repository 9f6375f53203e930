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
#include <iterator>
#include <stdexcept>
#include <unordered_set>

#include "common/FileExt.h"

using namespace Qt::StringLiterals;

namespace
{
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

    bool present(const Json &object, const char *key)
    {
        const auto found = object.find(key);
        return found != object.end() && !found->is_null();
    }

    std::string textOf(const Json &object, const char *key)
    {
        return present(object, key) ? textForm(object.at(key)) : std::string();
    }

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
        text.replace(u'-', u'+').replace(u'_', u'/');
        text = text.trimmed();
        while (text.size() % 4 != 0)
            text.append(u'=');
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw std::invalid_argument("not base64");
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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

    struct LinkParts
    {
        QString host;
        int port = 0;
        QString name;
        QString user;
        QUrlQuery query;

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
        if (!url.isValid() || url.host().isEmpty() || url.port() < 0)
            return std::nullopt;
        LinkParts parts;
        parts.host = url.host();
        parts.port = url.port();
        const QString fragment = url.fragment(QUrl::FullyDecoded);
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
        const Json data = Json::parse(utf8(fromBase64(link.mid(8))));
        if (!data.is_object())
            throw std::invalid_argument("vmess data is not an object");
        const std::optional<qint64> port = parseInteger(textOf(data, "port"));
        if (!present(data, "add") || !port || !present(data, "id"))
            return std::nullopt;
        const std::string server = textForm(data.at("add"));
        MelvoraNode node = Json::object();
        const std::string name = present(data, "ps") ? textForm(data.at("ps")) : server + ":" + std::to_string(*port);
        node["name"] = MelvoraCustomNodes::prefixed(name);
        node["type"] = "vmess";
        node["server"] = server;
        node["port"] = *port;
        node["uuid"] = textForm(data.at("id"));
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

    const CredentialLink credentialLinks[] = {
        { "vless"_L1, "vless", "uuid", addVlessOptions },
        { "trojan"_L1, "trojan", "password", addTrojanOptions },
        { "hysteria2"_L1, "hysteria2", "password", addHysteria2Options },
        { "hy2"_L1, "hysteria2", "password", addHysteria2Options },
    };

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
        QString credentials = parts.user;
        if (!credentials.contains(u':')) {
            credentials = fromBase64(credentials);
            if (!credentials.contains(u':'))
                return std::nullopt;
        }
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
        const Json &rawPort = map.at("port");
        std::optional<qint64> port;
        if (rawPort.is_number_integer())
            port = rawPort.get<qint64>();
        else
            port = parseInteger(textForm(rawPort));
        if (!port)
            return std::nullopt;
        const auto name = map.find("name");
        const std::string given = name != map.end() && name->is_string() ? name->get<std::string>() : std::string();
        MelvoraNode node = map;
        node["name"] = MelvoraCustomNodes::prefixed(
            given.empty() ? server->get<std::string>() + ":" + std::to_string(*port) : given);
        node["port"] = *port;
        return node;
    }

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

    /// The decoded file, or why it is not a list.
    tl::expected<Json, QString> decodeFile(const QByteArray &bytes)
    {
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
    static const std::vector<std::string> groups { "🌐 全局线路·总开关", "🏦 AI·金融·住宅", "🛠 全部节点·手动" };
    return groups;
}

std::string MelvoraCustomNodes::prefixed(const std::string &name)
{
    return name.starts_with(namePrefix()) ? name : namePrefix() + name;
}

QString MelvoraCustomNodes::filePath(const QString &profilesPath)
{
    return QDir(profilesPath).filePath(u"mv_custom_nodes.json"_s);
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
    if (!QFileInfo::exists(path))
        co_return nodes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (m_warn)
            m_warn(u"custom nodes load failed: "_s + file.errorString());
        co_return nodes;
    }
    const auto decoded = decodeFile(file.readAll());
    if (!decoded) {
        if (m_warn)
            m_warn(u"custom nodes load failed: "_s + decoded.error());
        co_return nodes;
    }
    if (!decoded->is_array())
        co_return nodes;
    for (const Json &item : *decoded) {
        if (isStoredNode(item))
            nodes.push_back(item);
    }
    co_return nodes;
}

QCoro::Task<tl::expected<void, QString>> MelvoraCustomNodesFile::save(MelvoraNodes nodes) const
{
    const QString path = filePath();
    if (QFile existing(path); existing.exists() && existing.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = existing.readAll();
        existing.close();
        const auto decoded = decodeFile(bytes);
        if (!bytes.trimmed().isEmpty() && (!decoded || !decoded->is_array())) {
            const QString aside
                = path + u".broken-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmsszzz"_s);
            if (!QFile::copy(path, aside))
                co_return tl::unexpected(u"could not keep the unreadable custom nodes file aside"_s);
            if (m_warn)
                m_warn(u"custom nodes file did not decode; kept as "_s + aside);
        }
    }
    Json list = Json::array();
    for (MelvoraNode &node : nodes)
        list.push_back(std::move(node));
    const std::string text = list.dump(2);
    if (const auto written = FileExt::writePrivate(path, QByteArray::fromStdString(text)); !written)
        co_return tl::unexpected(written.error().message);
    co_return {};
}

MelvoraNodeInput parseMelvoraNodeInput(const QString &text)
{
    MelvoraNodeInput result;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return result;
    if (trimmed.startsWith(u'{') || trimmed.startsWith(u'[')) {
        try {
            const Json decoded = Json::parse(utf8(trimmed));
            const Json items = decoded.is_array() ? decoded : Json::array({ decoded });
            for (const Json &item : items) {
                std::optional<MelvoraNode> node = item.is_object() ? fromClashMap(item) : std::nullopt;
                if (node)
                    result.nodes.push_back(std::move(*node));
                else
                    ++result.unrecognised;
            }
        } catch (const std::exception &) {
            ++result.unrecognised;
        }
        return result;
    }
    static const QRegularExpression whitespace(u"\\s+"_s);
    for (const QString &piece : trimmed.split(whitespace, Qt::SkipEmptyParts)) {
        std::optional<MelvoraNode> node;
        try {
            node = parseMelvoraNodeLink(piece.trimmed());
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
    const qsizetype separator = link.indexOf(u"://"_s);
    if (separator < 0)
        return std::nullopt;
    const QString scheme = link.left(separator).toLower();
    if (scheme == u"vmess"_s)
        return vmess(link);
    const auto credential = std::find_if(std::begin(credentialLinks), std::end(credentialLinks),
        [&scheme](const CredentialLink &known) { return scheme == known.scheme; });
    const bool credentialLink = credential != std::end(credentialLinks);
    if (!credentialLink && scheme != u"ss"_s)
        return std::nullopt;
    const std::optional<LinkParts> parts = uriParts(link);
    if (!parts)
        return std::nullopt;
    if (!credentialLink)
        return shadowsocks(*parts);
    return credentialNode(*credential, *parts);
}

tl::expected<Json, QString> injectMelvoraCustomNodes(Json config, const MelvoraNodes &nodes)
{
    if (nodes.empty())
        return config;
    if (!config.is_object())
        return tl::unexpected(u"the configuration is not a map"_s);
    Json proxies = Json::array();
    if (const auto found = config.find("proxies"); found != config.end() && !found->is_null()) {
        if (!found->is_array())
            return tl::unexpected(u"proxies is not a list"_s);
        proxies = std::move(*found);
    }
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
        if (!known.insert(name->get<std::string>()).second)
            continue;
        proxies.push_back(node);
        added.push_back(name->get<std::string>());
    }
    config["proxies"] = std::move(proxies);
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
        if (name == group.end() || !name->is_string() || type == group.end() || *type != "select")
            continue;
        if (std::find(targets.begin(), targets.end(), name->get<std::string>()) == targets.end())
            continue;
        Json members = Json::array();
        if (const auto found = group.find("proxies"); found != group.end() && found->is_array())
            members = std::move(*found);
        // The trailing run of manual entries stays last.
        Json::array_t &list = members.get_ref<Json::array_t &>();
        auto tail = list.end();
        while (tail != list.begin()) {
            const Json &last = *(tail - 1);
            if (!last.is_string() || last.get_ref<const std::string &>().find(manualMarker) == std::string::npos)
                break;
            --tail;
        }
        Json::array_t manual(std::make_move_iterator(tail), std::make_move_iterator(list.end()));
        list.erase(tail, list.end());
        std::unordered_set<std::string> held;
        held.reserve(list.size() + added.size());
        for (const Json &member : list) {
            if (member.is_string())
                held.insert(member.get<std::string>());
        }
        for (const std::string &member : added) {
            if (held.insert(member).second)
                list.emplace_back(member);
        }
        for (Json &member : manual)
            list.push_back(std::move(member));
        group["proxies"] = std::move(members);
    }
    config["proxy-groups"] = std::move(groups);
    return config;
}
