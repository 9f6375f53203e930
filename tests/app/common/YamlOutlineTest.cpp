/*
 * Holds the streaming outline reader against a full read by yaml-cpp: builtOutline loads the
 * document as a tree and derives the outline from it, streamedOutline asks YamlOutline, and both
 * results are turned into text and compared. Further tests cover what the reader refuses, by the
 * wording of its errors, and that a large document is read within a fixed amount of memory.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <yaml-cpp/yaml.h>

#include <optional>
#include <string>

#include "MemoryLimit.h"
#include "common/YamlOutline.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The outline as a reader of the whole document sees it.
    std::optional<YamlOutline::Outline> builtOutline(const QByteArray &text)
    {
        YAML::Node root;
        try {
            root = YAML::Load(text.toStdString());
        } catch (const std::exception &) {
            // yaml-cpp reports broken text by throwing; nullopt stands for that, as it does for an
            // error of the streaming reader.
            return std::nullopt;
        }
        YamlOutline::Outline outline;
        outline.topLevelIsMap = root.IsMap();
        if (!outline.topLevelIsMap)
            return outline;
        const YAML::Node proxies = root["proxies"];
        if (!proxies || !proxies.IsSequence())
            return outline;
        for (const YAML::Node &entry : proxies) {
            // A bare ~ or null is a null node, not a scalar, so {name: ~, type: ss} does not count
            // while a quoted "null" does.
            if (entry.IsMap() && entry["name"] && entry["name"].IsScalar() && entry["type"] && entry["type"].IsScalar())
                outline.hasNamedProxies = true;
        }
        return outline;
    }

    std::string outlineText(const std::optional<YamlOutline::Outline> &outline)
    {
        // The two readers have to agree that a document is broken, but not on the message.
        if (!outline)
            return "error";
        return std::string(outline->topLevelIsMap ? "map" : "not a map")
            + (outline->hasNamedProxies ? ", routes" : ", no routes");
    }

    std::optional<YamlOutline::Outline> streamedOutline(const QByteArray &text)
    {
        const auto outline = YamlOutline::read(text);
        return outline ? std::optional(*outline) : std::nullopt;
    }
}

TEST(YamlOutline, ReadsAsTheWholeDocumentWould)
{
    const char *const documents[] = {
        "",
        "a: 1\n",
        "- a\n- b\n",
        "just text\n",
        "proxies: [{name: a, type: ss}]\n",
        "proxies:\n  - name: a\n    type: ss\n",
        "proxies: [3, {name: a}, {name: HK, type: ss}]\n",
        "proxies: [{name: ~, type: ss}]\n",
        "proxies: [{name: , type: ss}]\n",
        "proxies: [{name: \"null\", type: ss}]\n",
        "proxies: [{name: [a], type: ss}]\n",
        "proxies: [{name: null, name: a, type: ss}]\n",
        "proxies: []\nproxies: [{name: a, type: ss}]\n",
        "proxies: {name: a, type: ss}\n",
        "x: {proxies: [{name: a, type: ss}]}\n",
        "\"proxies\": [{'name': a, \"type\": ss}]\n",
        "base: &n {name: a, type: ss}\nproxies: [*n]\n",
        "list: &l [{name: a, type: ss}]\nproxies: *l\n",
        "key: &k name\nproxies: [{*k : a, type: ss}]\n",
        "value: &v a\nproxies: [{name: *v, type: *v}]\n",
        "empty: &e\nproxies: [{name: *e, type: ss}]\n",
        "? [proxies]\n: [{name: a, type: ss}]\n",
        "a: 1\n---\n- b\n",
        "- b\n---\nproxies: [{name: a, type: ss}]\n",
        "proxies: [\n",
        "proxies: [*nowhere]\n",
        "a: b: c\n",
    };
    for (const char *document : documents) {
        SCOPED_TRACE(document);
        EXPECT_EQ(outlineText(streamedOutline(document)), outlineText(builtOutline(document)));
    }
}

TEST(YamlOutline, RefusesWhatTheCoreCannotReadWithTheReason)
{
    // The map is the first level, so maxDepth - 1 lists inside it reach the limit exactly: 1 + 255
    // = 256. One list more, below, makes 257 and is refused.
    const QByteArray atLimit
        = "a: " + QByteArray(YamlOutline::maxDepth - 1, '[') + "1" + QByteArray(YamlOutline::maxDepth - 1, ']') + "\n";
    ASSERT_TRUE(YamlOutline::read(atLimit).has_value());
    const QByteArray beyond
        = "a: " + QByteArray(YamlOutline::maxDepth, '[') + "1" + QByteArray(YamlOutline::maxDepth, ']') + "\n";
    const auto deep = YamlOutline::read(beyond);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), u"the document is nested deeper than 256 levels"_s);

    // A million open lists stop at the limit instead of growing the reader.
    const auto flood = YamlOutline::read("a: " + QByteArray(1 << 20, '['));
    ASSERT_FALSE(flood.has_value());
    // The lists are never closed, yet the error is the depth one: the reader gives up before the
    // missing brackets matter.
    EXPECT_EQ(flood.error(), deep.error());

    const auto broken = YamlOutline::read("proxies: [a, b\nrules: {");
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().contains(u"line"_s)) << broken.error().toStdString();

    const auto missing = YamlOutline::readFile(u"/nonexistent/profile.yaml"_s);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().startsWith(u"cannot read /nonexistent/profile.yaml"_s));
}

TEST(YamlOutline, ALargeDocumentIsReadInBoundedMemory)
{
    // Two million list items: a reader that builds the document needs about
    // a gigabyte for it.
    QByteArray text = "proxies: [";
    text.reserve(4 << 20);
    for (int i = 0; i < 2 << 20; ++i)
        text += "1,";
    // The one entry with a name and a type comes last, so the reader has to pass all 2097152
    // numbers before it can find it.
    text += "{name: HK, type: ss}]\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(u"big.yaml"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing writes out what is still buffered, so readFile finds the whole text.
    file.close();

    const auto routes = [](const tl::expected<YamlOutline::Outline, QString> &outline) {
        // Success is 1, so a plain exit code of 0 cannot pass for it.
        return outline && outline->topLevelIsMap && outline->hasNamedProxies ? 1 : 0;
    };
    // 64 << 20 is 64 MiB, against a text of a little over 4 MiB.
    EXPECT_EQ(MemoryLimit::exitCodeWithin(64 << 20, [&] { return routes(YamlOutline::read(text)); }), 1);
    EXPECT_EQ(MemoryLimit::exitCodeWithin(64 << 20, [&] { return routes(YamlOutline::readFile(path)); }), 1);
}
