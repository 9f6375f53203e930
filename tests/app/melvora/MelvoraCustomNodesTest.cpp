/*
 * Checks the custom node code from pasted text to finished configuration: parsing of share links
 * and JSON, saving and loading of the node file, and injection of nodes into a proxy
 * configuration. Small builders make Base64 payloads and deeply nested JSON, and most checks
 * compare dumped text, so key order counts as much as the values. The file tests each work in a
 * temporary directory and rewrite one file in phases, so their steps depend on the order they are
 * written in.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

#include "RunTask.h"
#include "melvora/MelvoraCustomNodes.h"

using namespace Qt::StringLiterals;

namespace
{
    // Expected names are built from this text. The link in the "already prefixed name" row spells
    // the same characters in percent encoding, so the two have to change together.
    const std::string prefix = "🧪 自定义·";

    // The URL-safe form uses - and _ for + and / and drops the = padding, which gives the parser a
    // second spelling to cope with. Base64 output is pure ASCII, so the Latin-1 conversion loses
    // nothing.
    QString b64(const QByteArray &text, bool urlSafe = false)
    {
        return QString::fromLatin1(
            urlSafe ? text.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) : text.toBase64());
    }

    // A link that does not parse is recorded as a failure, and the caller goes on with a null node
    // instead of reading an empty optional.
    Json node(const QString &link)
    {
        const auto parsed = parseMelvoraNodeLink(link);
        EXPECT_TRUE(parsed.has_value()) << link.toStdString();
        return parsed.value_or(Json());
    }

    // Takes only the top-level keys, in iteration order. Order inside nested objects is covered by
    // comparing dumps.
    std::vector<std::string> keysOf(const Json &object)
    {
        std::vector<std::string> keys;
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.push_back(it.key());
        return keys;
    }

    // One row of the link table. `what` goes to SCOPED_TRACE, so a failure inside the loop names
    // its row.
    struct LinkCase
    {
        const char *what;
        QString link;
        /// The node expected, keys in order; null for "not recognised".
        Json expected;
    };
}

TEST(MelvoraCustomNodesTest, ShareLinksBecomeNodesWithTheirKeysInOrder)
{
    // Needs several fallbacks at once: the text port becomes the number 443, the aid "ab" becomes
    // alterId 0, the absent scy becomes cipher "auto", and tls "none" leaves the tls key out.
    const QString vmessTextPort = u"vmess://"_s
        + b64(
            R"({"add":"v.example","port":"443","id":"uid-1","aid":"ab","net":"ws","tls":"none","path":"/w","host":"h.example","ps":"VM"})");
    // Without ps the name is built as v.example:8443, and without net the network is "tcp".
    const QString vmessNoPs
        = u"vmess://"_s + b64(R"({"add":"v.example","port":8443,"id":"uid-2","tls":"tls","sni":"s.example"})");
    const QString vmessNoId = u"vmess://"_s + b64(R"({"add":"v.example","port":443})");
    // The password p@ss contains the character that separates user from host. Base64 hides it
    // here, while the plain-text row has to write it as %40.
    const QString ssUser = u"ss://"_s + b64("aes-256-gcm:p@ss", true) + u"@s.example:8388#SS"_s;

    // The key order in each expected literal matters; its line breaks do not, because it is parsed
    // and dumped again. Note how the certificate flag differs by scheme: insecure=1 sets
    // skip-cert-verify for vless and hysteria2, trojan needs allowInsecure and ignores insecure
    // alone, and the hy2 row ignores allowInsecure. A vless link without a port is not recognised
    // rather than given a default.
    const std::vector<LinkCase> cases {
        { "vmess: text port, letters aid, no scy, tls other than tls, ws", vmessTextPort,
            Json::parse(R"({"name":")" + prefix + R"(VM","type":"vmess","server":"v.example","port":443,"uuid":"uid-1",
                "alterId":0,"cipher":"auto","udp":true,"network":"ws","ws-opts":{"path":"/w","headers":{"Host":"h.example"}}})") },
        { "vmess without ps is named by server and port", vmessNoPs,
            Json::parse(R"({"name":")" + prefix + R"(v.example:8443","type":"vmess","server":"v.example","port":8443,
                "uuid":"uid-2","alterId":0,"cipher":"auto","udp":true,"network":"tcp","tls":true,"servername":"s.example"})") },
        { "vmess without id", vmessNoId, Json() },
        { "vless reality without sid",
            u"vless://uid@r.example:443?security=reality&pbk=KEY&sni=www.example&fp=chrome&flow=xtls-rprx-vision#Real"_s,
            Json::parse(R"({"name":")" + prefix + R"(Real","type":"vless","server":"r.example","port":443,"uuid":"uid",
                "udp":true,"network":"tcp","tls":true,"flow":"xtls-rprx-vision","servername":"www.example",
                "client-fingerprint":"chrome","reality-opts":{"public-key":"KEY"}})") },
        { "vless without explicit port", u"vless://uid@r.example?security=reality&pbk=KEY#Real"_s, Json() },
        { "vless without fragment, ws and insecure",
            u"vless://uid@w.example:80?type=ws&path=%2Fp&host=h.example&insecure=1"_s,
            Json::parse(R"({"name":")" + prefix + R"(w.example:80","type":"vless","server":"w.example","port":80,
                "uuid":"uid","udp":true,"network":"ws","skip-cert-verify":true,
                "ws-opts":{"path":"/p","headers":{"Host":"h.example"}}})") },
        { "vless grpc", u"vless://uid@g.example:443?type=grpc&serviceName=svc&security=tls#G"_s,
            Json::parse(R"({"name":")" + prefix + R"(G","type":"vless","server":"g.example","port":443,"uuid":"uid",
                "udp":true,"network":"grpc","tls":true,"grpc-opts":{"grpc-service-name":"svc"}})") },
        { "vless without user", u"vless://@r.example:443#x"_s, Json() },
        { "hy2 with only peer", u"hy2://pw@h.example:443?peer=p.example&allowInsecure=1#H"_s,
            Json::parse(R"({"name":")" + prefix + R"(H","type":"hysteria2","server":"h.example","port":443,
                "password":"pw","sni":"p.example"})") },
        { "hysteria2 insecure, obfs and ports",
            u"hysteria2://pw@h.example:443?insecure=1&obfs=salamander&obfs-password=op&mport=1000-2000#H"_s,
            Json::parse(R"({"name":")" + prefix + R"(H","type":"hysteria2","server":"h.example","port":443,
                "password":"pw","skip-cert-verify":true,"obfs":"salamander","obfs-password":"op","ports":"1000-2000"})") },
        { "trojan tcp, insecure alone", u"trojan://pw@t.example:443?type=tcp&insecure=1&sni=s.example#T"_s,
            Json::parse(R"({"name":")" + prefix + R"(T","type":"trojan","server":"t.example","port":443,
                "password":"pw","udp":true,"sni":"s.example"})") },
        { "trojan ws", u"trojan://pw@t.example:443?type=ws&allowInsecure=true#T"_s,
            Json::parse(R"({"name":")" + prefix + R"(T","type":"trojan","server":"t.example","port":443,
                "password":"pw","udp":true,"skip-cert-verify":true,"network":"ws","ws-opts":{"path":"/"}})") },
        { "ss in plain text", u"ss://aes-256-gcm:p%40ss@s.example:8388?tag=x#SS"_s,
            Json::parse(R"({"name":")" + prefix + R"(SS","type":"ss","server":"s.example","port":8388,
                "cipher":"aes-256-gcm","password":"p@ss","udp":true})") },
        { "ss in url-safe base64 without padding", ssUser,
            Json::parse(R"({"name":")" + prefix + R"(SS","type":"ss","server":"s.example","port":8388,
                "cipher":"aes-256-gcm","password":"p@ss","udp":true})") },
        { "ss with host inside the base64", u"ss://"_s + b64("aes-256-gcm:pw@s.example:8388"), Json() },
        { "unknown scheme", u"socks://u@h.example:1080"_s, Json() },
        { "already prefixed name", u"trojan://pw@t.example:443#%F0%9F%A7%AA%20%E8%87%AA%E5%AE%9A%E4%B9%89%C2%B7T"_s,
            Json::parse(R"({"name":")" + prefix + R"(T","type":"trojan","server":"t.example","port":443,
                "password":"pw","udp":true})") },
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<MelvoraNode> parsed;
        // A standard exception counts as "not recognised", so a row that expects null passes
        // whether the parser returns nothing or throws.
        try {
            parsed = parseMelvoraNodeLink(c.link);
        } catch (const std::exception &) {
            parsed.reset();
        }
        if (c.expected.is_null()) {
            // The streamed dump is evaluated only when the expectation fails, so the empty
            // optional is not dereferenced on the passing path.
            EXPECT_FALSE(parsed.has_value()) << parsed->dump();
            continue;
        }
        // Guards the dereferences below. It leaves the whole test, so later rows do not run after
        // this failure.
        ASSERT_TRUE(parsed.has_value());
        // Comparing text fixes values, number types and nested key order together: a port of "443"
        // would differ from 443.
        EXPECT_EQ(parsed->dump(), c.expected.dump());
        EXPECT_EQ(keysOf(*parsed), keysOf(c.expected));
    }
    // Plain and Base64 credentials give the same node.
    EXPECT_EQ(node(u"ss://aes-256-gcm:p%40ss@s.example:8388#SS"_s), node(ssUser));
}

// Text that is broken as a whole counts as one unrecognised piece. In a JSON list the count goes
// by element, and among links by line, with blank lines left out.
TEST(MelvoraCustomNodesTest, PastedTextCountsWhatItCannotRead)
{
    struct Case
    {
        const char *what;
        QString text;
        // Names in input order, with the prefix already added.
        std::vector<std::string> names;
        int unrecognised;
    };
    // In the list row the elements are an object, the number 7 and another object: two names come
    // out and the 7 makes the count 1. Its type "x" is accepted, so an unfamiliar type alone does
    // not refuse a node. The link row also shows that tabs and spaces around a line are ignored.
    const std::vector<Case> cases {
        { "empty", u"  \n "_s, {}, 0 },
        { "socks5 JSON object with a text port", uR"({"type":"socks5","server":"10.0.0.1","port":"1080"})"_s,
            { prefix + "10.0.0.1:1080" }, 0 },
        { "broken JSON list", u"[ not json"_s, {}, 1 },
        { "JSON list with a number",
            uR"([{"type":"http","server":"a","port":1,"name":"A"},7,{"type":"x","server":"b","port":2}])"_s,
            { prefix + "A", prefix + "b:2" }, 1 },
        { "JSON object without port", uR"({"type":"http","server":"a"})"_s, {}, 1 },
        { "JSON port that is no number", uR"({"type":"http","server":"a","port":"eighty"})"_s, {}, 1 },
        { "links with blank lines and a stray word",
            u"\n  trojan://pw@t.example:443#A  \n\n\tnot-a-link\n ss://aes-128-gcm:pw@s.example:1#B \n"_s,
            { prefix + "A", prefix + "B" }, 1 },
        { "broken vmess base64 counts one", u"vmess://%%%"_s, {}, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MelvoraNodeInput input = parseMelvoraNodeInput(c.text);
        std::vector<std::string> names;
        // at() throws when a node has no name, so a nameless node fails the test instead of
        // slipping through.
        for (const Json &n : input.nodes)
            names.push_back(n.at("name").get<std::string>());
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(input.unrecognised, c.unrecognised);
    }
    // A JSON node keeps every key it had, in its order, with name and port replaced.
    const MelvoraNodeInput json
        = parseMelvoraNodeInput(uR"({"port":"1080","type":"socks5","udp":true,"server":"h","name":""})"_s);
    // Guards front() below, which needs a non-empty list.
    ASSERT_EQ(json.nodes.size(), 1u);
    // The empty name is treated like a missing one and becomes h:1080 behind the prefix, while
    // port stays first and name stays last.
    EXPECT_EQ(json.nodes.front().dump(),
        R"({"port":1080,"type":"socks5","udp":true,"server":"h","name":")" + prefix + R"(h:1080"})");
}

// Goes through four states of one file: absent, saved by the class, hand-written with unusable
// entries, and hand-written as broken JSON.
TEST(MelvoraCustomNodesTest, TheFileKeepsKeyOrderAndABrokenFileIsKeptAside)
{
    QTemporaryDir dir;
    // Neither of these two directories exists yet, so the first save has to create the whole path.
    const QString profiles = dir.filePath(u"nested/profiles"_s);
    QStringList warnings;
    // The directory comes from a callback and the warnings go to another one. `warnings` is
    // captured by reference, so it is declared before the object that uses it.
    MelvoraCustomNodesFile file(
        [profiles] { return profiles; }, [&warnings](const QString &text) { warnings << text; });

    // A file that does not exist yet loads as an empty list.
    EXPECT_TRUE(runTask(file.load()).empty());
    // The first node puts "zeta" before "alpha" and "server" first, an order that alphabetical
    // sorting would destroy.
    const MelvoraNodes nodes { Json::parse(R"({"server":"s","type":"ss","name":"n1","port":1,"zeta":1,"alpha":2})"),
        Json::parse(R"({"name":"n2","type":"trojan","server":"t"})") };
    ASSERT_TRUE(runTask(file.save(nodes)).has_value());
    // Nodes can carry passwords, so neither the group nor others may read the file.
    EXPECT_EQ(QFileInfo(file.filePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
        QFileDevice::Permissions());
    const MelvoraNodes loaded = runTask(file.load());
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.at(0).dump(), nodes.at(0).dump());
    // One QFile serves the whole test. It is closed before the class under test touches the file
    // again, so buffered text has reached the disk by then.
    QFile written(file.filePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The opening bracket has a line to itself and the first node starts on the next, written
    // compactly with its own key order.
    EXPECT_TRUE(written.readAll().startsWith("[\n{\"server\":\"s\""));
    written.close();

    // Entries without text name, type and server are left out.
    ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Of the four entries only "a" is complete: the second has a number as its name, the third is
    // no object, and "b" lacks type and server.
    written.write(R"([{"name":"a","type":"ss","server":"s"},{"name":1,"type":"ss","server":"s"},3,{"name":"b"}])");
    written.close();
    EXPECT_EQ(runTask(file.load()).size(), 1u);

    // A broken file loads as nothing, with a warning, and survives the next save.
    ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
    written.write("[{\"name\": broken");
    written.close();
    EXPECT_TRUE(runTask(file.load()).empty());
    // last() needs a non-empty list, so this has to come first.
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.last().startsWith(u"custom nodes load failed: "_s));
    // The save after a failed load has to move the unreadable file away before it writes the new
    // one.
    ASSERT_TRUE(runTask(file.save({ nodes.at(1) })).has_value());
    // The wildcard leaves the end of the name open, so the test depends only on the fixed part
    // before it.
    const QStringList aside = QDir(profiles).entryList({ u"mv_custom_nodes.json.broken-*"_s }, QDir::Files);
    // One copy only: no save followed the earlier load that left entries out.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(profiles).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("[{\"name\": broken"));
    // The file in the usual place holds the one node just saved, so setting the broken one aside
    // did not disturb it.
    EXPECT_EQ(runTask(file.load()).size(), 1u);
}

// The expected rules: the global group takes new nodes just before its manual entry, the second
// group takes them at the end, and a url-test group or an unrelated select group stays as it was.
// Names already in the profile, or repeated among the nodes, are not added again.
TEST(MelvoraCustomNodesTest, InjectionFollowsTheGroupRules)
{
    const std::string global = "🌐 全局线路·总开关";
    const std::string ai = "🏦 AI·金融·住宅";
    const std::string manual = "🛠 全部节点·手动";
    Json config = Json::object();
    config["mode"] = "rule";
    config["proxies"] = Json::array({ Json { { "name", "HK" }, { "type", "ss" } } });
    // The second group holds an entry that begins with the same sign as the manual group's name.
    // It must not be mistaken for that group, so the new node is expected last and not in front of
    // it.
    config["proxy-groups"] = Json::array({
        Json { { "name", global }, { "type", "select" }, { "proxies", { "HK", manual } } },
        Json { { "name", ai }, { "type", "select" }, { "proxies", { "🛠 手动A", "HK" } } },
        Json { { "name", manual }, { "type", "url-test" }, { "proxies", { "HK" } } },
        Json { { "name", "Other" }, { "type", "select" }, { "proxies", { "HK" } } },
    });
    // A copy taken before the call, to show that the argument is left alone and to compare the
    // groups that must not change.
    const Json original = config;
    // One new name, one the profile already has, and the new name again with another type. HK plus
    // one addition makes the two proxies expected below.
    const MelvoraNodes nodes { Json { { "name", prefix + "A" }, { "type", "ss" } },
        Json { { "name", "HK" }, { "type", "ss" } }, Json { { "name", prefix + "A" }, { "type", "trojan" } } };

    const auto injected = injectMelvoraCustomNodes(config, nodes);
    ASSERT_TRUE(injected.has_value()) << injected.error().toStdString();
    EXPECT_EQ(config, original);
    const Json &out = *injected;
    ASSERT_EQ(out.at("proxies").size(), 2u);
    EXPECT_EQ(out.at("proxies").at(0).at("type"), "ss");
    EXPECT_EQ(out.at("proxies").at(1).at("name"), prefix + "A");
    // "ss" and not "trojan": the first of two nodes with the same name wins.
    EXPECT_EQ(out.at("proxies").at(1).at("type"), "ss");
    const Json &groups = out.at("proxy-groups");
    // The new node lands between HK and the manual group, so the manual entry stays last.
    EXPECT_EQ(groups.at(0).at("proxies"), Json({ "HK", prefix + "A", manual }));
    EXPECT_EQ(groups.at(1).at("proxies"), Json({ "🛠 手动A", "HK", prefix + "A" }));
    EXPECT_EQ(groups.at(2), original.at("proxy-groups").at(2));
    EXPECT_EQ(groups.at(3), original.at("proxy-groups").at(3));
    // The top-level order mode, proxies, proxy-groups survives the injection.
    EXPECT_EQ(keysOf(out), keysOf(original));

    // Nothing to add: the configuration as it came.
    const auto same = injectMelvoraCustomNodes(config, {});
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, original);
    // Only names the profile already has: proxies stay, groups untouched.
    const auto none = injectMelvoraCustomNodes(config, { Json { { "name", "HK" }, { "type", "x" } } });
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->at("proxy-groups"), original.at("proxy-groups"));

    // No groups at all: the key appears as an empty list.
    const auto bare = injectMelvoraCustomNodes(Json { { "proxies", Json::array() } }, { nodes.front() });
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->at("proxy-groups"), Json::array());

    // Malformed input is an error, not a crash.
    EXPECT_FALSE(injectMelvoraCustomNodes(Json { { "proxies", "x" } }, { nodes.front() }).has_value());
    EXPECT_FALSE(injectMelvoraCustomNodes(Json { { "proxy-groups", 3 } }, { nodes.front() }).has_value());
    // A node whose name is no text fails the whole call; it is not skipped the way a duplicate is.
    EXPECT_FALSE(injectMelvoraCustomNodes(config, { Json { { "name", 5 } } }).has_value());
}

namespace
{
    // Builds text and not a Json value, so the depth is limited only by memory. Depth 2 around "1"
    // gives [[1]]; without an inner text the innermost list is empty.
    QString nestedNodeLists(int depth, const QString &inner = QString())
    {
        return QString(depth, u'[') + inner + QString(depth, u']');
    }

    // The same with objects: depth 2 gives {"a":{"a":1}}.
    QString nestedNodeMaps(int depth)
    {
        QString text;
        for (int i = 0; i < depth; ++i)
            text += uR"({"a":)"_s;
        return text + u'1' + QString(depth, u'}');
    }

    /// A JSON node that is fine but for its `x` field.
    QString nodeWithField(const QString &field)
    {
        return uR"({"type":"socks5","server":"h.example","port":1080,"name":"deep","x":)"_s + field + u'}';
    }

    // `ps` is inserted without quotes, so it has to be a JSON value itself. That lets a caller
    // hide nesting inside the Base64, where the outer link text shows none of it.
    QString vmessWithPs(const QString &ps)
    {
        return u"vmess://"_s + b64(uR"({"add":"v.example","port":443,"id":"uid","ps":)"_s.toUtf8() + ps.toUtf8() + "}");
    }

    struct NodeRefusedCase
    {
        const char *what;
        QString text;
        MelvoraNodeProblem problem;
        // Stays empty for problems that have nothing to quote, so such rows can leave it out.
        QString detail = {};
    };

    // A refused piece yields no node, counts as one unrecognised and gives exactly one refusal
    // with its reason. The ASSERT here leaves only this helper, so the table's other rows still
    // run.
    void expectNodeRefused(const NodeRefusedCase &c)
    {
        SCOPED_TRACE(c.what);
        const MelvoraNodeInput input = parseMelvoraNodeInput(c.text);
        EXPECT_TRUE(input.nodes.empty()) << input.nodes.front().dump();
        EXPECT_EQ(input.unrecognised, 1);
        ASSERT_EQ(input.refusals.size(), 1u);
        EXPECT_EQ(input.refusals.front().problem, c.problem);
        EXPECT_EQ(input.refusals.front().detail, c.detail);
    }
}

TEST(MelvoraCustomNodesTest, DeeplyNestedPastesAreRefusedWithoutCrashing)
{
    constexpr auto deep = MelvoraNodeProblem::tooDeep;
    // The node object is a level of its own, so a field of maxNodeDepth lists is one level too
    // many, while one list fewer just fits. The last row is flat but long: 70 * 1024 characters in
    // a single string.
    const std::vector<NodeRefusedCase> cases {
        { "a list 75,390 deep", nestedNodeLists(75390), deep },
        { "a vmess name 65,546 deep", vmessWithPs(nestedNodeLists(65546, u"1"_s)), deep },
        { "a node field 10,000 deep", nodeWithField(nestedNodeLists(10000, u"1"_s)), deep },
        { "a node field 498 lists deep", nodeWithField(nestedNodeLists(498, u"1"_s)), deep },
        { "a node field 499 maps deep", nodeWithField(nestedNodeMaps(499)), deep },
        { "a node field 16 lists deep", nodeWithField(nestedNodeLists(MelvoraCustomNodes::maxNodeDepth, u"1"_s)),
            deep },
        { "a node of 70 KB", nodeWithField(u'"' + QString(70 * 1024, u'x') + u'"'), MelvoraNodeProblem::tooLarge },
    };
    for (const NodeRefusedCase &c : cases)
        expectNodeRefused(c);
    // One level less, and a few kilobytes, are fine.
    EXPECT_EQ(parseMelvoraNodeInput(nodeWithField(nestedNodeLists(MelvoraCustomNodes::maxNodeDepth - 1, u"1"_s)))
                  .nodes.size(),
        1u);
    EXPECT_EQ(parseMelvoraNodeInput(nodeWithField(u'"' + QString(8 * 1024, u'x') + u'"')).nodes.size(), 1u);
}

TEST(MelvoraCustomNodesTest, NodesNoCoreCanUseAreRefused)
{
    constexpr auto port = MelvoraNodeProblem::badPort;
    constexpr auto server = MelvoraNodeProblem::badServer;
    const std::vector<NodeRefusedCase> cases {
        { "JSON port 99999", uR"({"type":"socks5","server":"h","port":99999})"_s, port, u"99999"_s },
        { "JSON port -1", uR"({"type":"socks5","server":"h","port":-1})"_s, port, u"-1"_s },
        { "JSON port 0 as text", uR"({"type":"socks5","server":"h","port":"0"})"_s, port, u"0"_s },
        { "JSON port 70000 as text", uR"({"type":"socks5","server":"h","port":"70000"})"_s, port, u"70000"_s },
        { "JSON port 2^64-1", uR"({"type":"socks5","server":"h","port":18446744073709551615})"_s, port,
            u"18446744073709551615"_s },
        { "vmess port 99999", u"vmess://"_s + b64(R"({"add":"v.example","port":"99999","id":"u"})"), port, u"99999"_s },
        { "trojan port 0", u"trojan://pw@t.example:0#T"_s, port, u"0"_s },
        { "trojan port 70000", u"trojan://pw@t.example:70000#T"_s, port, u"70000"_s },
        { "ss with a plugin", u"ss://aes-256-gcm:pw@s.example:8388?plugin=obfs-local%3Bobfs%3Dhttp#SS"_s,
            MelvoraNodeProblem::ssPlugin, u"obfs-local"_s },
        { "server with a line break", uR"({"type":"socks5","server":"h\nx","port":1})"_s, server },
        { "vmess server with a line break", u"vmess://"_s + b64(R"({"add":"v\nx","port":443,"id":"u"})"), server },
        { "empty server", uR"({"type":"socks5","server":"","port":1})"_s, server },
        { "type starting with NUL", uR"({"type":"\u0000socks5","server":"h","port":1})"_s,
            MelvoraNodeProblem::badType },
    };
    for (const NodeRefusedCase &c : cases)
        expectNodeRefused(c);
    // A refused piece among links counts with the others and says why.
    const MelvoraNodeInput mixed = parseMelvoraNodeInput(u"trojan://pw@t.example:443#A\nnot-a-link\n"
                                                         u"trojan://pw@t.example:0#B"_s);
    EXPECT_EQ(mixed.nodes.size(), 1u);
    // The stray word and the link with port 0 both count.
    EXPECT_EQ(mixed.unrecognised, 2);
    // Only the port has a reason to report; the stray word adds to the count without a refusal.
    EXPECT_EQ(mixed.refusals, (std::vector { MelvoraNodeRefusal { port, u"0"_s } }));

    // What the link formats allow stays.
    const MelvoraNodeInput kept = parseMelvoraNodeInput(uR"([{"type":"socks5","server":"h","port":1},
        {"type":"socks5","server":"例子.example","port":"65535"}])"_s);
    // Ports 1 and 65535 are the ends of the valid range, and a server name outside ASCII is
    // accepted.
    ASSERT_EQ(kept.nodes.size(), 2u);
    EXPECT_EQ(kept.nodes.at(1).at("port"), 65535);
    // The square brackets belong to the URL syntax, so the node holds the bare IPv6 address.
    EXPECT_EQ(node(u"trojan://pw@[2001:db8::1]:443#v6"_s).at("server"), "2001:db8::1");
}

TEST(MelvoraCustomNodesTest, TheFileIsCompactAndANodeTooDeepToUseIsSkippedButKept)
{
    QTemporaryDir dir;
    QStringList warnings;
    MelvoraCustomNodesFile file([&dir] { return dir.path(); }, [&warnings](const QString &text) { warnings << text; });
    // Four lists inside the node object make five levels, which is still allowed and has to be
    // written like any other node.
    const Json nested = Json::parse(R"({"name":"n1","type":"ss","server":"s","port":1,"x":[[[[1]]]]})");
    const Json plain = Json::parse(R"({"name":"n2","type":"trojan","server":"t","port":2})");
    ASSERT_TRUE(runTask(file.save({ nested, plain })).has_value());
    QFile written(file.filePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Fixes the whole layout: a bracket line, one compact node per line with commas between them,
    // a closing bracket and a final line break.
    EXPECT_EQ(written.readAll().toStdString(), "[\n" + nested.dump() + ",\n" + plain.dump() + "\n]\n");
    written.close();

    // A node stored 30,000 levels deep would break every configuration
    // build: it is skipped, and the file holding it is kept aside.
    const QByteArray deep = R"([{"name":"ok","type":"ss","server":"s"},{"name":"deep","type":"ss","server":"s","x":)"
        + nestedNodeLists(30000, u"1"_s).toUtf8() + "}]";
    ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
    written.write(deep);
    written.close();
    const MelvoraNodes loaded = runTask(file.load());
    // One node that is too deep costs only itself; the load does not fail as it does for broken
    // JSON.
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.front().at("name"), "ok");
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.last().startsWith(u"custom nodes load skipped 1 node(s)"_s)) << warnings.last().toStdString();
    // The list saved here no longer has the deep node, so the copy set aside is what preserves it.
    ASSERT_TRUE(runTask(file.save(loaded)).has_value());
    const QStringList aside = QDir(dir.path()).entryList({ u"mv_custom_nodes.json.broken-*"_s }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(dir.path()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), deep);
}
