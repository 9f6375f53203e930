// The stand-in core's parts on their own: rule texts, YAML, home paths,
// traffic counters and number arguments, with inputs too large or too deep for the IPC round trip.

#include "CaseNames.h"
#include "ConfigLoader.h"
#include "ConnectionTracker.h"
#include "HomePaths.h"
#include "ProviderStore.h"
#include "Router.h"
#include "RuleText.h"
#include "StandinJson.h"
#include "YamlJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

using ::testing::HasSubstr;

namespace
{
    /// "AND,((AND,((... (DOMAIN,a.test) ...),(NETWORK,tcp))),(NETWORK,tcp)),DIRECT" nested levels deep.
    QString nestedRule(int levels)
    {
        // One level gives "AND,((DOMAIN,a.test),(NETWORK,tcp)),DIRECT". Each further level wraps
        // the text in six more characters on the left and sixteen on the right, so the length
        // grows by 22 a level.
        return QStringLiteral("AND,((").repeated(levels) + QStringLiteral("DOMAIN,a.test")
            + QStringLiteral("),(NETWORK,tcp))").repeated(levels) + QStringLiteral(",DIRECT");
    }

    /// The depth of the first-child chain of a parsed rule.
    int depthOf(const RuleDef &rule)
    {
        // A rule without children has depth 0, so a text from nestedRule(n) must come back with
        // depth n: the innermost DOMAIN is a leaf and adds nothing.
        int depth = 0;
        for (const RuleDef *r = &rule; !r->children.empty(); r = &r->children.front())
            ++depth;
        return depth;
    }
}

TEST(RuleTextTest, NestedLogicRulesKeepTheirStructure)
{
    // Commas split fields only outside parentheses, so the outer rule has a type, one grouped
    // payload, a target and one parameter. The spaces inside the IP-CIDR group are deliberate:
    // they must survive in the payload text of the outer rule but be gone from the parsed child.
    const auto rule
        = RuleText::parse(QStringLiteral("OR,((AND,((DOMAIN-SUFFIX,a.test),(NOT,((DST-PORT,22))))),( IP-CIDR,"
                                         "10.0.0.0/8,no-resolve )),Proxy,no-resolve"));
    ASSERT_TRUE(rule) << rule.error().toStdString();
    EXPECT_EQ(rule->type, QStringLiteral("OR"));
    EXPECT_EQ(rule->target, QStringLiteral("Proxy"));
    EXPECT_EQ(rule->params, QStringList { QStringLiteral("no-resolve") });
    EXPECT_EQ(rule->payload,
        QStringLiteral("((AND,((DOMAIN-SUFFIX,a.test),(NOT,((DST-PORT,22))))),( IP-CIDR,10.0.0.0/8,no-resolve ))"));
    // A fatal check, because the lines below index into the children. The same holds for the other
    // size checks here.
    ASSERT_EQ(rule->children.size(), 2u);
    const RuleDef &all = rule->children[0];
    EXPECT_EQ(all.type, QStringLiteral("AND"));
    EXPECT_TRUE(all.payload.isEmpty()) << "a nested condition is held by its children alone";
    ASSERT_EQ(all.children.size(), 2u);
    EXPECT_EQ(all.children[0].type, QStringLiteral("DOMAIN-SUFFIX"));
    EXPECT_EQ(all.children[0].payload, QStringLiteral("a.test"));
    EXPECT_EQ(all.children[1].type, QStringLiteral("NOT"));
    ASSERT_EQ(all.children[1].children.size(), 1u);
    EXPECT_EQ(all.children[1].children[0].payload, QStringLiteral("22"));
    const RuleDef &cidr = rule->children[1];
    EXPECT_EQ(cidr.type, QStringLiteral("IP-CIDR"));
    EXPECT_EQ(cidr.payload, QStringLiteral("10.0.0.0/8"));
    EXPECT_EQ(cidr.params, QStringList { QStringLiteral("no-resolve") });
    ASSERT_TRUE(cidr.subnet.has_value()) << "the subnet is parsed with the rule";
    EXPECT_EQ(cidr.subnet->second, 8);

    const auto wildcard = RuleText::parse(QStringLiteral("DOMAIN-WILDCARD,*.a.test,DIRECT"));
    ASSERT_TRUE(wildcard);
    // The upper-case host checks that case is ignored, and the leading star has to cover the "X"
    // label.
    EXPECT_TRUE(wildcard->pattern.match(QStringLiteral("X.A.TEST")).hasMatch()) << "compiled once, case-blind";
}

struct RuleErrorCase
{
    const char *name;
    const char *line;
    // A fragment of the expected message, compared as a substring, so the wording around it may
    // change freely.
    const char *error;
};

class RuleTextErrorTest : public ::testing::TestWithParam<RuleErrorCase>
{
};

TEST_P(RuleTextErrorTest, BadRuleTextsGetAClearError)
{
    const auto rule = RuleText::parse(QString::fromLatin1(GetParam().line));
    // Must stay fatal: error() may only be read when parsing failed.
    ASSERT_FALSE(rule) << GetParam().line;
    EXPECT_THAT(rule.error().toStdString(), HasSubstr(GetParam().error));
}

// The outer parentheses hold the list and each condition needs its own pair inside. That is why
// "NOT,(DOMAIN,a.com)" is refused, with DOMAIN named as the piece that is not a group. MATCH is
// refused only as a nested condition; as a rule of its own it is accepted, as the rule set test
// below shows.
INSTANTIATE_TEST_SUITE_P(Rules, RuleTextErrorTest,
    ::testing::Values(RuleErrorCase { "unclosed", "AND,((DOMAIN,a.com),DIRECT", "unbalanced parentheses" },
        RuleErrorCase { "extraClose", "AND,((DOMAIN,a.com))),DIRECT", "unbalanced parentheses" },
        RuleErrorCase { "notGrouped", "NOT,(DOMAIN,a.com),DIRECT", "expected a condition in parentheses: DOMAIN" },
        RuleErrorCase { "twoGroups", "AND,(DOMAIN,a.com)(NETWORK,tcp),DIRECT", "expected a condition in parentheses" },
        RuleErrorCase { "emptyGroup", "AND,(),DIRECT", "expected a condition in parentheses" },
        RuleErrorCase { "notWithTwo", "NOT,((DOMAIN,a.com),(NETWORK,tcp)),DIRECT", "exactly one condition" },
        RuleErrorCase { "andWithOne", "AND,((DOMAIN,a.com)),DIRECT", "at least two conditions" },
        RuleErrorCase { "innerMatch", "OR,((MATCH,x),(NETWORK,tcp)),DIRECT", "unsupported rule type: MATCH" },
        RuleErrorCase { "innerPayload", "OR,((DOMAIN),(NETWORK,tcp)),DIRECT", "missing payload in DOMAIN" },
        RuleErrorCase { "noTarget", "DOMAIN,a.com", "payload and target are required" },
        RuleErrorCase { "badParameter", "DOMAIN,a.com,DIRECT,fast", "unknown rule parameter: fast" },
        RuleErrorCase { "subRuleBare", "SUB-RULE,NETWORK,name", "expected a condition in parentheses: NETWORK" }),
    CaseName());

TEST(RuleTextTest, NestingIsBoundedAndWideRulesParse)
{
    // The limit is inclusive: exactly kMaxNesting levels still parse, and one more is refused. The
    // message checked below spells out 32, so changing the constant means changing that text too.
    const auto deepest = RuleText::parse(nestedRule(RuleText::kMaxNesting));
    ASSERT_TRUE(deepest) << deepest.error().toStdString();
    EXPECT_EQ(depthOf(*deepest), RuleText::kMaxNesting);

    const auto tooDeep = RuleText::parse(nestedRule(RuleText::kMaxNesting + 1));
    ASSERT_FALSE(tooDeep);
    EXPECT_THAT(tooDeep.error().toStdString(), HasSubstr("nested deeper than 32 levels"));

    // About 74 KB of nesting: refused at once instead of being re-split at every level.
    const QString hostile = nestedRule(3500);
    // Keeps the input long if nestedRule changes: 3500 levels of 22 characters plus the 20 of the
    // core and target make 77,020.
    ASSERT_GT(hostile.size(), 70'000);
    const auto refused = RuleText::parse(hostile);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().toStdString(), HasSubstr("nested deeper"));
    // A bare condition has no target, so ",DIRECT" is cut off first. This entry point must refuse
    // the deep text as well, since it can be reached without parse().
    EXPECT_FALSE(RuleText::parseCondition(hostile.chopped(QStringLiteral(",DIRECT").size())));

    // As long, but wide: every condition is parsed.
    QStringList conditions;
    for (int i = 0; i < 5000; ++i)
        conditions.append(QStringLiteral("(DOMAIN,host%1.test)").arg(i));
    // At about 114,000 characters this is longer than the refused text above, which shows that
    // depth is what gets limited, not length or the number of conditions.
    const auto wide = RuleText::parse(QStringLiteral("OR,(%1),DIRECT").arg(conditions.join(QLatin1Char(','))));
    ASSERT_TRUE(wide) << wide.error().toStdString();
    ASSERT_EQ(wide->children.size(), 5000u);
    EXPECT_EQ(wide->children.back().payload, QStringLiteral("host4999.test"));
}

TEST(YamlJsonTest, AliasesMayNotBlowADocumentUp)
{
    // About 700 bytes of text that would expand to about 100 MB.
    QByteArray bomb = "a: &a \"" + QByteArray(1000, 'x') + "\"\nb: &b [";
    // Each list multiplies the one before: 1000 characters, 100 times in b, 100 times in c and 10
    // times in d, gives 100,000,000 characters. The condition on i only leaves out the comma
    // before the first alias.
    for (int i = 0; i < 100; ++i)
        bomb += i ? ", *a" : "*a";
    bomb += "]\nc: &c [";
    for (int i = 0; i < 100; ++i)
        bomb += i ? ", *b" : "*b";
    bomb += "]\nd: [";
    for (int i = 0; i < 10; ++i)
        bomb += i ? ", *c" : "*c";
    bomb += "]\n";
    const auto parsed = YamlJson::parse(bomb);
    // The whole document is refused; no partly expanded value comes back.
    ASSERT_FALSE(parsed);
    EXPECT_THAT(parsed.error().toStdString(), HasSubstr("aliases repeat too much"));

    // Ordinary reuse still expands.
    const auto reused = YamlJson::parse(
        "base: &base {type: ss, port: 1}\nproxies:\n  - {<<: *base, name: a}\n  - {<<: *base, name: b}\n");
    ASSERT_TRUE(reused) << reused.error().toStdString();
    // Each proxy gets its own name plus the type and port of the shared mapping. The name is
    // listed first because explicit keys come before merged ones.
    EXPECT_EQ((*reused)["proxies"][1], (Json { { "name", "b" }, { "type", "ss" }, { "port", 1 } }));
}

TEST(YamlJsonTest, MergeKeysKeepOrderAndPrecedence)
{
    const auto parsed = YamlJson::parse("x: &x {a: 1, b: 2}\n"
                                        "y: &y {b: 3, c: 4}\n"
                                        "z: {<<: [*x, *y], d: 5, a: 6, d: 7}\n");
    ASSERT_TRUE(parsed) << parsed.error().toStdString();
    const Json &z = (*parsed)["z"];
    // The keys are collected in iteration order because looking values up by key would say nothing
    // about their order.
    std::vector<std::string> keys;
    for (const auto &[key, value] : z.items())
        keys.push_back(key);
    // The explicit keys give d, then a; the second d only changes the value from 5 to 7. Merging x
    // then skips a, which is taken, and adds b as 2. Merging y skips b and adds c.
    EXPECT_EQ(keys, (std::vector<std::string> { "d", "a", "b", "c" })) << "explicit keys first, then merged ones";
    EXPECT_EQ(z["a"], 6) << "an explicit key wins over a merged one";
    EXPECT_EQ(z["b"], 2) << "the first merged mapping wins";
    EXPECT_EQ(z["d"], 7) << "a repeated key keeps its place and takes the last value";
}

TEST(YamlJsonTest, ScalarsKeepTheirTypes)
{
    // Hex 0x1f is 31, octal 0o17 is 15 and .5e1 is 5.0. Infinity has no JSON number, so .inf stays
    // text. Quoted values stay strings whatever they look like, and an address, a lone plus sign
    // or a word that merely begins like null must not be taken for a number or null.
    const auto parsed = YamlJson::parse("[~, null, true, False, 12, -3, 0x1f, 0o17, 1.5, .5e1, .inf, name, 'true', "
                                        "\"12\", 127.0.0.1, +, fast-1, Null-ish]");
    ASSERT_TRUE(parsed) << parsed.error().toStdString();
    EXPECT_EQ(*parsed, Json::parse(R"([null, null, true, false, 12, -3, 31, 15, 1.5, 5.0, ".inf", "name", "true", "12",
                        "127.0.0.1", "+", "fast-1", "Null-ish"])"));
}

TEST(ConfigLoaderTest, LoopCheckWalksLongChainsWithoutRecursion)
{
    // A long chain on a small stack: deeper for the stack than 100,000 groups
    // are on the usual 8 MB, at a twentieth of the text to parse.
    constexpr int kGroups = 5'000;
    QByteArray yaml = "proxy-groups:\n";
    for (int i = 0; i < kGroups; ++i) {
        // Every group points to the next one and the last, G4999, to DIRECT, so the chain ends
        // without a loop.
        const QByteArray next = i + 1 < kGroups ? "G" + QByteArray::number(i + 1) : QByteArray("DIRECT");
        yaml += "  - {name: G" + QByteArray::number(i) + ", type: select, proxies: [" + next + "]}\n";
    }
    QByteArray loopYaml = yaml;
    // Only the last group lists DIRECT, so this one replacement closes the chain into a loop
    // through all 5,000 groups. The edit is made on a copy and leaves yaml as it was.
    loopYaml.replace("proxies: [DIRECT]", "proxies: [G0]");

    // An empty optional means the worker never stored a result, which the checks below tell apart
    // from a parse error.
    std::optional<tl::expected<CoreConfig, QString>> chain;
    std::optional<tl::expected<CoreConfig, QString>> loop;
    // The lambda writes to these locals by reference, so nothing may read them until the thread
    // has finished.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        chain = ConfigLoader::parse(yaml, QDir::tempPath(), QStringLiteral("chain"));
        loop = ConfigLoader::parse(loopYaml, QDir::tempPath(), QStringLiteral("loop"));
    }));
    // Must come before start(), as the size of a running thread's stack cannot change. 128 KiB
    // over 5,000 groups leaves about 26 bytes each, too little for a call frame per group, so a
    // recursive check would overflow here.
    worker->setStackSize(128 * 1024);
    worker->start();
    // Waiting also makes the worker's writes visible to this thread; on a timeout the test ends
    // before it reads them.
    ASSERT_TRUE(worker->wait(QDeadlineTimer(60'000)));

    // The first test asks whether there is a result, the second whether parsing succeeded.
    ASSERT_TRUE(chain && *chain) << (chain ? chain->error().toStdString() : "no result");
    EXPECT_EQ((*chain)->groups.size(), size_t(kGroups));
    ASSERT_TRUE(loop && !*loop);
    EXPECT_EQ(loop->error(), QStringLiteral("loop is detected in ProxyGroup, please check ProxyGroup: G0"));
}

TEST(RuleSetTest, InlineProvidersAndRuleSetsAreReadyOnceLoaded)
{
    const QByteArray yaml = "proxy-providers:\n"
                            "  nodes:\n"
                            "    type: inline\n"
                            "    payload:\n"
                            "      - {name: n1, type: ss, server: 127.0.0.1, port: 1}\n"
                            "      - {name: n2, type: ss, server: 127.0.0.1, port: 2}\n"
                            "rule-providers:\n"
                            "  classical:\n"
                            "    type: inline\n"
                            "    behavior: classical\n"
                            "    payload: ['DOMAIN-SUFFIX,ads.test', 'AND,((NETWORK,udp),(DST-PORT,443))', 'BROKEN']\n"
                            "  cidr:\n"
                            "    type: inline\n"
                            "    behavior: ipcidr\n"
                            "    payload: ['10.0.0.0/8', 'nonsense']\n"
                            "rules:\n"
                            "  - RULE-SET,classical,REJECT\n"
                            "  - RULE-SET,cidr,DIRECT\n"
                            "  - DOMAIN-REGEX,^api[0-9]+\\.test$,REJECT-DROP\n"
                            "  - MATCH,PASS\n";
    const auto config = ConfigLoader::parse(yaml, QDir::tempPath(), QStringLiteral("inline"));
    ASSERT_TRUE(config) << config.error().toStdString();
    ProviderStore store;
    // Has to run before the lookups and the router below, which work on the providers it loads
    // from the config.
    EXPECT_TRUE(store.reset(*config, QDir::tempPath()).isEmpty());

    const ProviderState *nodes = store.find(QStringLiteral("nodes"));
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(nodes->count, 2);
    EXPECT_TRUE(nodes->isLoaded());
    const ProviderState *classical = store.find(QStringLiteral("classical"));
    ASSERT_NE(classical, nullptr);
    EXPECT_EQ(classical->count, 3) << "every entry counts, as the core reports it";
    // BROKEN has no payload, so it adds to the count but leaves no condition. The two kept
    // conditions stay in the order of the text, so index 1 is the AND rule.
    ASSERT_EQ(classical->conditions.size(), 2u) << "the entry that does not parse never matches";
    EXPECT_EQ(classical->conditions[1].children.size(), 2u);
    const ProviderState *cidr = store.find(QStringLiteral("cidr"));
    ASSERT_NE(cidr, nullptr);
    EXPECT_EQ(cidr->subnets.size(), 1u);

    const Router router(*config, store);
    // An empty host stands for a connection known only by address, and an empty address string
    // gives a null QHostAddress for one known only by name.
    auto route = [&](const QString &host, const QString &address, quint16 port, const QString &network) {
        ConnectionRequest request;
        request.host = host;
        request.destination = QHostAddress(address);
        request.port = port;
        request.network = network;
        return router.route(request).target;
    };
    EXPECT_EQ(route(QStringLiteral("x.ads.test"), QString(), 80, QStringLiteral("tcp")), QStringLiteral("REJECT"));
    // Matches the AND entry of the classical set, as both udp and port 443 hold.
    EXPECT_EQ(route(QString(), QStringLiteral("1.1.1.1"), 443, QStringLiteral("udp")), QStringLiteral("REJECT"));
    // With tcp and port 80 the AND entry fails, so the request falls through to the cidr set,
    // whose /8 covers 10.9.8.7.
    EXPECT_EQ(route(QString(), QStringLiteral("10.9.8.7"), 80, QStringLiteral("tcp")), QStringLiteral("DIRECT"));
    EXPECT_EQ(route(QStringLiteral("api12.test"), QString(), 80, QStringLiteral("tcp")), QStringLiteral("REJECT-DROP"));
    // The regex demands at least one digit after "api", so this host reaches the final MATCH rule.
    EXPECT_EQ(route(QStringLiteral("api.test"), QString(), 80, QStringLiteral("tcp")), QStringLiteral("PASS"));
}

class HomePathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The temporary directory may itself lie behind a link, so its real path is taken first;
        // otherwise the exact path comparisons could fail. Only the existing directory is
        // resolved, because canonicalFilePath() returns an empty string for a path that does not
        // exist.
        m_home = QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/home");
        m_outside = QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(m_home + QStringLiteral("/providers")));
        ASSERT_TRUE(QDir().mkpath(m_outside));
    }

    void link(const QString &target, const QString &linkPath)
    {
        ASSERT_TRUE(QFile::link(target, linkPath)) << linkPath.toStdString();
    }

    QTemporaryDir m_dir;
    QString m_home;
    // A sibling of the home directory, so "../../outside" leads here from the providers directory.
    QString m_outside;
};

TEST_F(HomePathsTest, DanglingLinksAreFollowedToWhereAWriteWouldGo)
{
    // Absolute and relative links whose targets do not exist yet.
    link(m_outside + QStringLiteral("/new.yaml"), m_home + QStringLiteral("/providers/out-absolute.yaml"));
    // A relative link counts from the directory that holds it, not from the home or working
    // directory: home/providers/../../outside is the outside directory.
    link(QStringLiteral("../../outside/new.yaml"), m_home + QStringLiteral("/providers/out-relative.yaml"));
    // Here the link is a directory in the middle of the path, so checking only the last component
    // would miss it.
    link(QStringLiteral("../../outside/dir"), m_home + QStringLiteral("/providers/dir"));
    link(m_home + QStringLiteral("/providers/real.yaml"), m_home + QStringLiteral("/providers/in.yaml"));
    // These two links point at each other and never reach a real place, so the path must be
    // refused rather than followed forever.
    link(QStringLiteral("loop-b"), m_home + QStringLiteral("/providers/loop-a"));
    link(QStringLiteral("loop-a"), m_home + QStringLiteral("/providers/loop-b"));

    for (const char *path :
        { "providers/out-absolute.yaml", "providers/out-relative.yaml", "providers/dir/x.yaml", "providers/loop-a" }) {
        const auto confined = HomePaths::confine(QString::fromLatin1(path), m_home);
        EXPECT_FALSE(confined) << path << " -> " << confined.value_or(QString()).toStdString();
    }
    // A link that stays inside the home is allowed, and the result is its target, even though that
    // file does not exist yet.
    EXPECT_EQ(HomePaths::confine(QStringLiteral("providers/in.yaml"), m_home),
        (tl::expected<QString, QString>(m_home + QStringLiteral("/providers/real.yaml"))));
    // The dot parts are folded away although the directory "new" does not exist.
    EXPECT_EQ(HomePaths::confine(QStringLiteral("./providers/new/../fresh.yaml"), m_home),
        (tl::expected<QString, QString>(m_home + QStringLiteral("/providers/fresh.yaml"))));
    // The entry itself (for deleting it) is not followed.
    EXPECT_EQ(HomePaths::confineEntry(QStringLiteral("providers/out-absolute.yaml"), m_home),
        (tl::expected<QString, QString>(m_home + QStringLiteral("/providers/out-absolute.yaml"))));
    // Resolving a path must not create anything at the link's target.
    EXPECT_FALSE(QFileInfo::exists(m_outside + QStringLiteral("/new.yaml")));
}

TEST(StandinJsonTest, NumbersOutOfRangeAreNotConvertedToInt)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case
    {
        Json value;
        // Empty means the value must be refused, not clamped to the nearest limit.
        std::optional<int> expected;
    };
    // Fractions are cut off, so 8000.9 gives 8000. 4294967297 is 2^32 + 1 and -4294967295 is 1 -
    // 2^32; both would turn into 1 if narrowed to 32 bits before the range check. A double holds
    // 2147483647 and 2147483648 exactly, so the upper edge is tested on both sides. Strings and
    // null are not converted, even if the text is a number.
    const std::vector<Case> cases {
        { Json(8000), 8000 },
        { Json(8000.9), 8000 },
        { Json(0), 0 },
        { Json(1e300), std::nullopt },
        { Json(-1e300), std::nullopt },
        { Json(-1), std::nullopt },
        { Json(std::uint64_t(4294967297ULL)), std::nullopt },
        { Json(std::int64_t(-4294967295LL)), std::nullopt },
        { Json(double(kMax)), kMax },
        { Json(double(kMax) + 1.0), std::nullopt },
        { Json(std::numeric_limits<std::uint64_t>::max()), std::nullopt },
        { Json("8000"), std::nullopt },
        { Json(), std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(StandinJson::intIn(c.value, 0, kMax), c.expected) << c.value.dump();
}

namespace
{
    struct ByteCounterCase
    {
        const char *name;
        /// Bytes added before each tick, one entry a tick.
        std::vector<quint64> addedPerTick;
        quint64 perTick;
        quint64 total;
    };

    class ByteCounterTest : public ::testing::TestWithParam<ByteCounterCase>
    {
    };
}

TEST_P(ByteCounterTest, TheRateIsWhatTheLastTickAdded)
{
    const ByteCounterCase &c = GetParam();
    ByteCounter counter;
    // The bytes go in before the tick that should report them. With no entries the loop does not
    // run, which checks the initial zeros.
    for (const quint64 bytes : c.addedPerTick) {
        counter.add(bytes);
        counter.tick();
    }
    EXPECT_EQ(counter.perTick, c.perTick);
    EXPECT_EQ(counter.total, c.total);
}

// A quiet tick must reset the rate to 0 while the total stays. In the last case 2^40 and 2^40 + 1
// add up to 2^41 + 1: too large for 32 bits, and the odd final byte would be lost in a
// single-precision float.
INSTANTIATE_TEST_SUITE_P(Ticks, ByteCounterTest,
    ::testing::Values(ByteCounterCase { "noTickYet", {}, 0, 0 }, ByteCounterCase { "oneTick", { 100 }, 100, 100 },
        ByteCounterCase { "onlyTheLastTickCounts", { 100, 30 }, 30, 130 },
        ByteCounterCase { "aQuietTickIsZero", { 100, 0 }, 0, 100 },
        ByteCounterCase {
            "largeCountsStayExact", { 1ULL << 40, (1ULL << 40) + 1 }, (1ULL << 40) + 1, (1ULL << 41) + 1 }),
    CaseName());
