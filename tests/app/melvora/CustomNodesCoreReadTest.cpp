// What the client writes must be what the core's reader takes: the user's
// own nodes at the deepest nesting the client accepts, and any document the
// local check lets through while the core cannot answer.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <string>
#include <utility>

#include "ConfigLoader.h"
#include "YamlJson.h"
#include "common/YamlOutline.h"
#include "melvora/MelvoraCustomNodes.h"
#include "profile/Yaml.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Maps and lists in turn, `levels` deep, around one number.
    Json nestedValue(int levels)
    {
        Json value = 1;
        for (int level = 0; level < levels; ++level)
            value = level % 2 == 0 ? Json::array({ std::move(value) }) : Json { { "k", std::move(value) } };
        return value;
    }

    Json nodeHolding(const Json &field)
    {
        Json node = Json::object();
        node["name"] = "deep";
        node["type"] = "socks5";
        node["server"] = "127.0.0.1";
        node["port"] = 1080;
        node["x"] = field;
        return node;
    }
}

TEST(CustomNodesCoreRead, TheDeepestNodeTheClientAcceptsIsReadByTheCore)
{
    // The node itself is the first level.
    const Json deepest = nodeHolding(nestedValue(MelvoraCustomNodes::maxNodeDepth - 1));
    const MelvoraNodeInput accepted = parseMelvoraNodeInput(QString::fromStdString(deepest.dump()));
    ASSERT_EQ(accepted.nodes.size(), 1u);
    const MelvoraNodeInput refused = parseMelvoraNodeInput(
        QString::fromStdString(nodeHolding(nestedValue(MelvoraCustomNodes::maxNodeDepth)).dump()));
    EXPECT_TRUE(refused.nodes.empty());
    EXPECT_EQ(refused.refusals, (std::vector { MelvoraNodeRefusal { MelvoraNodeProblem::tooDeep, QString() } }));

    Json config = Json::object();
    config["mixed-port"] = 7890;
    config["proxies"] = Json::array();
    config["proxy-groups"] = Json::array({ Json {
        { "name", MelvoraCustomNodes::targetGroups().back() }, { "type", "select" }, { "proxies", { "DIRECT" } } } });
    config["rules"] = Json::array({ "MATCH," + MelvoraCustomNodes::targetGroups().back() });
    const auto injected = injectMelvoraCustomNodes(config, accepted.nodes);
    ASSERT_TRUE(injected.has_value()) << injected.error().toStdString();
    const QByteArray yaml = QByteArray::fromStdString(Yaml::encode(*injected));

    const auto read = YamlJson::parse(yaml);
    ASSERT_TRUE(read.has_value()) << read.error().toStdString();
    EXPECT_EQ(*read, *injected);
    QTemporaryDir home;
    const auto loaded = ConfigLoader::parse(yaml, home.path(), u"config.yaml"_s);
    EXPECT_TRUE(loaded.has_value()) << loaded.error().toStdString();
}

TEST(CustomNodesCoreRead, TheLocalCheckAndTheWriterKeepToTheCoresDepth)
{
    struct Case
    {
        const char *what;
        int levels; ///< of the value under the top-level key
        bool read;
    };
    // The top level is level 0, the value under its key level 1.
    const Case cases[] = {
        { "at the core's limit", YamlOutline::maxDepth - 1, true },
        { "one level beyond it", YamlOutline::maxDepth, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Json document { { "deep", nestedValue(c.levels) } };
        const QByteArray yaml = QByteArray::fromStdString(Yaml::encode(document));
        const auto core = YamlJson::parse(yaml);
        EXPECT_EQ(core.has_value(), c.read) << (core ? std::string() : core.error().toStdString());
        if (core) {
            EXPECT_EQ(*core, document);
        }
        const auto local = YamlOutline::read(yaml);
        EXPECT_EQ(local.has_value(), c.read);
    }
}
