#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

#include "FakeCoreHandler.h"
#include "RunTask.h"
#include "TestFiles.h"
#include "Wait.h"
#include "common/CommonPrint.h"
#include "core/CoreController.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
}

class CoreControllerTest : public testing::Test
{
protected:
    // The controller receives the same fake for its first two arguments, so calls made through
    // either one end up in a single record.
    CoreControllerTest()
        : m_paths(AppPath::Locations { m_root.filePath(u"home"_s), m_root.filePath(u"downloads"_s),
            m_root.filePath(u"tmp"_s), m_root.filePath(u"bin"_s) })
        , m_controller(m_core, m_core, m_paths)
    {
        // Only the tmp folder is made here. A test that puts files into home before the controller
        // runs has to create that folder itself, as the geo test does.
        QDir().mkpath(m_root.filePath(u"tmp"_s));
    }

    QString home() const { return m_paths.homeDirPath(); }

    // The order of these four members matters: C++ initializes them as declared, m_paths reads
    // m_root, and m_controller takes m_core and m_paths. Destruction runs backwards, so the
    // controller goes first and the directory last.
    QTemporaryDir m_root;
    FakeCoreHandler m_core;
    AppPath m_paths;
    CoreController m_controller;
};

TEST_F(CoreControllerTest, DelayOfUnreachableCoreIsFailedResultForThatProxy)
{
    // Nothing is scripted for asyncTestDelay, so the request goes unanswered. The controller
    // reports that as a successful Delay of -1 that still carries the proxy name and URL, not as
    // an error.
    const auto delay = awaitTask(m_controller.getDelay(u"https://t.test/204"_s, u"node-1"_s));
    ASSERT_TRUE(delay && delay->has_value());
    EXPECT_EQ(**delay, (Delay { u"node-1"_s, u"https://t.test/204"_s, -1 }));

    ASSERT_EQ(m_core.calls().size(), 1);
    const auto &call = m_core.calls().first();
    EXPECT_EQ(call.method, ActionMethod::asyncTestDelay);
    // The request may take 11000 ms while the payload gives the core 8000 ms for its own test. The
    // 3000 ms between them leave room for the core's answer to arrive before the request is given
    // up.
    EXPECT_EQ(call.timeout, std::chrono::milliseconds(11s));
    // The payload travels as text that holds JSON. Parsing it before the comparison keeps key
    // order and spacing out of the check.
    ASSERT_TRUE(call.data.is_string());
    EXPECT_EQ(Json::parse(call.data.get<std::string>()),
        (Json { { "proxy-name", "node-1" }, { "timeout", 8000 }, { "test-url", "https://t.test/204" } }));
}

TEST_F(CoreControllerTest, ConfigRenamesRuleToRules)
{
    // replyValue scripts a whole CoreValue, here its Result<Json> form, whereas reply supplies
    // plain JSON.
    m_core.replyValue(ActionMethod::getConfig,
        Result<Json>::success(Json { { "proxies", Json::array() }, { "rule", { "MATCH,DIRECT" } } }));
    const auto config = awaitTask(m_controller.getConfig(ProfileId(42)));
    ASSERT_TRUE(config && config->has_value());
    // The key is moved, not copied: the old name must be gone as well as the new one present.
    EXPECT_FALSE((*config)->contains("rule"));
    EXPECT_EQ((**config)["rules"], Json({ "MATCH,DIRECT" }));
    // The core is sent the path of the profile as a bare string, not the id 42.
    EXPECT_EQ(m_core.calls().first().data, m_paths.getProfilePath(42).toStdString());
}

TEST_F(CoreControllerTest, ConfigFailsWithCoreMessageAndWhenTheCoreGivesNoMap)
{
    m_core.replyValue(ActionMethod::getConfig, Result<Json>::error(u"yaml: line 3: bad indent"_s));
    const auto rejected = awaitTask(m_controller.getConfig(ProfileId(1)));
    ASSERT_TRUE(rejected && !rejected->has_value());
    EXPECT_EQ(rejected->error(), u"yaml: line 3: bad indent"_s);

    // Without a map there is no profile to build from: never an empty one.
    struct NoMapCase
    {
        const char *name;
        // Nothing here leaves the fake unscripted, so the request gets no answer at all.
        std::optional<CoreValue> reply;
    };
    const NoMapCase cases[] = {
        { "silent core", std::nullopt },
        { "null data", CoreValue(Result<Json>::success(Json())) },
        { "a list", CoreValue(Result<Json>::success(Json::array({ "MATCH,DIRECT" }))) },
    };
    for (const NoMapCase &noMap : cases) {
        SCOPED_TRACE(noMap.name);
        // A fresh fake is needed for each case. The fixture's own still has the error from above
        // scripted for getConfig, and reusing it would let the silent case pass for the wrong
        // reason.
        FakeCoreHandler core;
        if (noMap.reply)
            core.replyValue(ActionMethod::getConfig, *noMap.reply);
        CoreController controller(core, core, m_paths);
        const auto config = awaitTask(controller.getConfig(ProfileId(1)));
        ASSERT_TRUE(config.has_value());
        // The dump is evaluated only when the expectation fails, that is when a value exists, so
        // the dereference is not reached for an error.
        EXPECT_FALSE(config->has_value()) << (*config)->dump();
    }
}

TEST_F(CoreControllerTest, InitGeoCopiesOnlyMissingFiles)
{
    QDir().mkpath(home());
    const QStringList names = CoreController::geoFileNames();
    ASSERT_EQ(names, (QStringList { u"GEOIP.metadb"_s, u"GEOIP.dat"_s, u"GEOSITE.dat"_s, u"ASN.mmdb"_s }));
    // One of the four files exists beforehand with bytes unlike the shipped asset, so an overwrite
    // would show up in its content.
    ASSERT_TRUE(TestFiles::writeFile(QDir(home()).filePath(u"GEOSITE.dat"_s), "user data"));

    ASSERT_TRUE(m_controller.initGeo().has_value());
    for (const QString &name : names) {
        const QByteArray bytes = TestFiles::readFile(QDir(home()).filePath(name));
        if (name == u"GEOSITE.dat"_s)
            EXPECT_EQ(bytes, "user data");
        else
            EXPECT_EQ(bytes, TestFiles::readFile(CoreController::defaultAssetDir() + u'/' + name))
                << name.toStdString();
        // Two empty reads would compare equal above, so a copy that produced no bytes has to be
        // ruled out separately.
        EXPECT_FALSE(bytes.isEmpty()) << name.toStdString();
    }

    // All four present: nothing is written, not even the same bytes again.
    QHash<QString, QDateTime> stamps;
    for (const QString &name : names)
        stamps.insert(name, QFileInfo(QDir(home()).filePath(name)).lastModified());
    // GEOSITE.dat is written anew after the stamps were collected, which makes its entry in the
    // map stale. Its time is therefore read again into userStamp, while ASN.mmdb is still compared
    // with the map.
    QDir(home()).remove(u"GEOSITE.dat"_s);
    ASSERT_TRUE(TestFiles::writeFile(QDir(home()).filePath(u"GEOSITE.dat"_s), "user data"));
    const QDateTime userStamp = QFileInfo(QDir(home()).filePath(u"GEOSITE.dat"_s)).lastModified();
    // This asset folder does not exist, so an attempt to copy would fail. Success shows that the
    // source is not needed once the four targets are in place.
    CoreController noAssets(m_core, m_core, m_paths, m_root.filePath(u"no-assets"_s));
    ASSERT_TRUE(noAssets.initGeo().has_value());
    EXPECT_EQ(TestFiles::readFile(QDir(home()).filePath(u"GEOSITE.dat"_s)), "user data");
    EXPECT_EQ(QFileInfo(QDir(home()).filePath(u"GEOSITE.dat"_s)).lastModified(), userStamp);
    EXPECT_EQ(QFileInfo(QDir(home()).filePath(u"ASN.mmdb"_s)).lastModified(), stamps.value(u"ASN.mmdb"_s));
}

TEST_F(CoreControllerTest, InitSendsHomeAndVersionAfterGeo)
{
    m_core.reply(ActionMethod::initClash, true);
    const auto ok = awaitTask(m_controller.init(14));
    ASSERT_TRUE(ok && ok->has_value());
    EXPECT_TRUE(**ok);
    // Copying the geo files makes no request of its own, so initClash is the single call recorded.
    ASSERT_EQ(m_core.calls().size(), 1);
    EXPECT_EQ(Json::parse(m_core.calls().first().data.get<std::string>()),
        (Json { { "home-dir", home().toStdString() }, { "version", 14 } }));
    // Home starts without geo files, and ASN.mmdb is the last name in geoFileNames, so finding it
    // means init took the copying through to the end of the list.
    EXPECT_TRUE(QFileInfo::exists(QDir(home()).filePath(u"ASN.mmdb"_s)));
}

TEST_F(CoreControllerTest, InitFailsWithoutAskingCoreWhenGeoCannotBeWritten)
{
    CommonPrint print;
    // The target must be a named local: a temporary would be destroyed at the end of this
    // statement, before init gets to log.
    const AppLogTarget logTarget { print };
    print.setAttached(true);
    QSignalSpy logged(&print, &CommonPrint::entryLogged);
    CoreController controller(m_core, m_core, m_paths, m_root.filePath(u"no-assets"_s));
    const auto result = awaitTask(controller.init(14));
    print.setAttached(false);

    ASSERT_TRUE(result && !result->has_value());
    // With none of the files present, GEOIP.metadb is the first name that needs a copy, so the
    // error names it.
    EXPECT_TRUE(result->error().contains(u"GEOIP.metadb"_s)) << result->error().toStdString();
    // The geo failure ends init early, so the core is not asked to start on an incomplete home
    // folder.
    EXPECT_TRUE(m_core.calls().isEmpty());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.first().at(0).value<LogLevel>(), LogLevel::error);
    // The log line is a fixed prefix plus the very text the caller receives, and it is written
    // once.
    EXPECT_EQ(logged.first().at(1).toString(), u"[APP] Failed to initialize geo data: "_s + result->error());
}

struct MemoryCase
{
    // Nothing here means the request stays unanswered, which differs from a reply of empty text.
    std::optional<Json> reply;
    std::optional<qint64> expected; // nothing: a decoding error
};

class CoreControllerMemoryTest : public CoreControllerTest, public testing::WithParamInterface<MemoryCase>
{
};

TEST_P(CoreControllerMemoryTest, ParsesDecimalText)
{
    if (GetParam().reply)
        m_core.reply(ActionMethod::getMemory, *GetParam().reply);
    const auto memory = awaitTask(m_controller.getMemory());
    ASSERT_TRUE(memory.has_value());
    if (GetParam().expected) {
        ASSERT_TRUE(memory->has_value()) << memory->error().toStdString();
        EXPECT_EQ(**memory, *GetParam().expected);
    } else {
        EXPECT_FALSE(memory->has_value());
    }
}

// "12345" becomes 12345, and both empty text and a missing answer count as 0. "12a" must be
// rejected as a whole; accepting the leading 12 would hide a malformed reply.
INSTANTIATE_TEST_SUITE_P(Cases, CoreControllerMemoryTest,
    testing::Values(MemoryCase { Json("12345"), 12345 }, MemoryCase { Json(""), 0 }, MemoryCase { std::nullopt, 0 },
        MemoryCase { Json("12a"), std::nullopt }));

TEST_F(CoreControllerTest, ExternalProvidersEmptyTextIsEmptyListAndListDecodes)
{
    // Empty text is not valid JSON, yet here it means that there are no providers, so it has to be
    // caught before decoding.
    m_core.reply(ActionMethod::getExternalProviders, "");
    auto providers = awaitTask(m_controller.getExternalProviders());
    ASSERT_TRUE(providers && providers->has_value());
    EXPECT_TRUE((*providers)->isEmpty());

    const Json list = Json::array({ Json { { "name", "sub" }, { "type", "Proxy" }, { "vehicle-type", "HTTP" },
        { "count", 3 }, { "update-at", "2024-05-01T10:00:00Z" } } });
    // Scripting the same method again replaces the earlier reply. The list is sent as dumped text
    // because the controller decodes a string.
    m_core.reply(ActionMethod::getExternalProviders, list.dump());
    providers = awaitTask(m_controller.getExternalProviders());
    ASSERT_TRUE(providers && providers->has_value()) << providers->error().toStdString();
    ASSERT_EQ((*providers)->size(), 1);
    EXPECT_EQ((*providers)->first().name, u"sub"_s);
    EXPECT_EQ((*providers)->first().count, 3);

    m_core.reply(ActionMethod::getExternalProvider, "");
    // Three layers are told apart here: the task finished, decoding succeeded, and no provider was
    // found. Empty text gives success with an empty optional inside.
    const auto one = awaitTask(m_controller.getExternalProvider(u"sub"_s));
    ASSERT_TRUE(one && one->has_value());
    EXPECT_FALSE(one->value().has_value());
}

TEST_F(CoreControllerTest, ValidateTellsNotValidatedFromValid)
{
    using Validation = std::optional<std::optional<QString>>;
    FakeCoreHandler silent;
    CoreController unanswered(silent, silent, m_paths);
    // in_place puts the nullopt into the inner optional, meaning "not validated". Passing nullopt
    // directly would empty the outer one, which means that the task did not finish.
    EXPECT_EQ(awaitTask(unanswered.validateConfig(u"/x.yaml"_s)), Validation(std::in_place, std::nullopt));

    m_core.reply(ActionMethod::validateConfig, "");
    // An empty string is the answer "valid", and any other text is the core's complaint. A caller
    // that treats a missing answer like an empty string would accept a config that was not
    // checked.
    EXPECT_EQ(awaitTask(m_controller.validateConfig(u"/x.yaml"_s)), Validation(std::in_place, QString()));
    m_core.reply(ActionMethod::validateConfig, "proxy group G: missing proxies");
    EXPECT_EQ(awaitTask(m_controller.validateConfig(u"/x.yaml"_s)),
        Validation(std::in_place, u"proxy group G: missing proxies"_s));

    // Through the interface other code uses.
    ConfigValidator &validator = unanswered;
    EXPECT_EQ(awaitTask(validator.validateConfig(u"/x.yaml"_s)), Validation(std::in_place, std::nullopt));
}

TEST_F(CoreControllerTest, ApplyingOperationsTellNoAnswerFromSuccess)
{
    using Answer = std::optional<std::optional<QString>>;
    struct Case
    {
        ActionMethod method;
        // The operation is stored as a function of the controller so that one case can run against
        // both the silent controller and the fixture's.
        std::function<QCoro::Task<std::optional<QString>>(CoreController &)> call;
    };
    const QList<Case> cases {
        { ActionMethod::setupConfig, [](CoreController &c) { return c.setupConfig(SetupParams {}); } },
        { ActionMethod::updateConfig, [](CoreController &c) { return c.updateConfig(UpdateParams {}); } },
        { ActionMethod::changeProxy,
            [](CoreController &c) {
                return c.changeProxy(ChangeProxyParams { u"G"_s, u"a"_s });
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(enumName(c.method).toStdString());
        FakeCoreHandler silent;
        CoreController unanswered(silent, silent, m_paths);
        EXPECT_EQ(awaitTask(c.call(unanswered)), Answer(std::in_place, std::nullopt));

        // The scripted core gives the other two outcomes: empty text is success, and a message is
        // passed on unchanged. Neither may be confused with the nullopt checked above.
        m_core.reply(c.method, "");
        EXPECT_EQ(awaitTask(c.call(m_controller)), Answer(std::in_place, QString()));
        m_core.reply(c.method, "proxy 'a' not found");
        EXPECT_EQ(awaitTask(c.call(m_controller)), Answer(std::in_place, u"proxy 'a' not found"_s));
    }
}

TEST_F(CoreControllerTest, ValidateWithDataWritesAPrivateTempFileAndRemovesIt)
{
    QString seenPath;
    QByteArray seenContent;
    QFileDevice::Permissions seenFileMode;
    QFileDevice::Permissions seenDirMode;
    // The file exists only while the request is being handled, so its path, content and
    // permissions have to be captured in this callback. Once awaitTask returns, it is already
    // gone.
    m_core.onRequest([&](const FakeCoreHandler::Call &call) {
        seenPath = QString::fromStdString(call.data.get<std::string>());
        seenContent = TestFiles::readFile(seenPath);
        seenFileMode = QFileInfo(seenPath).permissions();
        seenDirMode = QFileInfo(QFileInfo(seenPath).absolutePath()).permissions();
    });
    m_core.reply(ActionMethod::validateConfig, "bad rules");
    const auto result = awaitTask(m_controller.validateConfigWithData(u"proxies: [{password: hunter2}]\n"_s));
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ(**result, std::optional(u"bad rules"_s));
    EXPECT_EQ(seenContent, "proxies: [{password: hunter2}]\n");
    // Proxy passwords never sit in a folder other users can list or read.
    const QString folder = QFileInfo(seenPath).absolutePath();
    EXPECT_NE(folder, QFileInfo(m_paths.tempFilePath()).absolutePath());
    EXPECT_NE(folder, QDir::tempPath());
    // Clearing the owner's bits leaves only group and other access, which must be empty. Qt
    // reports the owner and the current user as separate flags, so both sets are masked out.
    EXPECT_EQ(seenDirMode
            & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser | QFileDevice::ExeUser),
        QFileDevice::Permissions());
    // The execute bits are left out of this mask on purpose of the check: a file that even its
    // owner could execute would fail as well.
    EXPECT_EQ(seenFileMode
            & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
        QFileDevice::Permissions());
    EXPECT_FALSE(QFileInfo::exists(seenPath));

    FakeCoreHandler silent;
    CoreController unanswered(silent, silent, m_paths);
    const auto notValidated = awaitTask(unanswered.validateConfigWithData(u"a: 1\n"_s));
    ASSERT_TRUE(notValidated && notValidated->has_value());
    // A missing answer stays nullopt through the temp file route too, just as it does for
    // validateConfig.
    EXPECT_EQ(**notValidated, std::nullopt);
}

struct DecodeFailureCase
{
    // The label becomes the suffix of the test name, so it must be unique in the table and use
    // only letters, digits or underscores, as GoogleTest requires.
    const char *label;
    ActionMethod method;
    Json reply;
    std::function<QCoro::Task<QString>(CoreController &)> call; // the error text, "" when none
};

// Reduces results of different types to their error text so that one table can hold them. The task
// is taken by value, which keeps it alive in this coroutine's frame while it is awaited.
template <class T> QCoro::Task<QString> errorOf(QCoro::Task<tl::expected<T, QString>> task)
{
    const auto result = co_await std::move(task);
    co_return result ? QString() : result.error();
}

class CoreControllerDecodeTest : public CoreControllerTest, public testing::WithParamInterface<DecodeFailureCase>
{
};

TEST_P(CoreControllerDecodeTest, FailureReachesCaller)
{
    m_core.reply(GetParam().method, GetParam().reply);
    const auto error = awaitTask(GetParam().call(m_controller));
    ASSERT_TRUE(error.has_value());
    // errorOf gives "" for success, so this fails both when bad data is accepted and when an error
    // arrives without a text.
    EXPECT_FALSE(error->isEmpty());
}

// The replies cover text that is not JSON, such as "up=1", and valid JSON of the wrong shape, such
// as "[]" for connections. Empty text is an error for getConnections, although getTraffic reads it
// as zero and getExternalProviders as an empty list.
INSTANTIATE_TEST_SUITE_P(Cases, CoreControllerDecodeTest,
    testing::Values(DecodeFailureCase { "TrafficNotJson", ActionMethod::getTraffic, "up=1",
                        [](CoreController &c) { return errorOf(c.getTraffic(false)); } },
        DecodeFailureCase { "TotalTrafficNotJson", ActionMethod::getTotalTraffic, "{",
            [](CoreController &c) { return errorOf(c.getTotalTraffic(true)); } },
        DecodeFailureCase { "DelayNotJson", ActionMethod::asyncTestDelay, "timeout",
            [](CoreController &c) { return errorOf(c.getDelay(u"u"_s, u"n"_s)); } },
        DecodeFailureCase { "ConnectionsEmpty", ActionMethod::getConnections, "",
            [](CoreController &c) { return errorOf(c.getConnections()); } },
        DecodeFailureCase { "ConnectionsNotObject", ActionMethod::getConnections, "[]",
            [](CoreController &c) { return errorOf(c.getConnections()); } },
        DecodeFailureCase { "ProviderNotJson", ActionMethod::getExternalProvider, "<html>",
            [](CoreController &c) { return errorOf(c.getExternalProvider(u"p"_s)); } },
        DecodeFailureCase { "ProvidersNotList", ActionMethod::getExternalProviders, "{\"name\":\"p\"}",
            [](CoreController &c) { return errorOf(c.getExternalProviders()); } },
        DecodeFailureCase { "ProxiesNotListing", ActionMethod::getProxies, "nope",
            [](CoreController &c) { return errorOf(c.getProxiesRaw()); } }),
    [](const testing::TestParamInfo<DecodeFailureCase> &testCase) { return std::string(testCase.param.label); });

TEST_F(CoreControllerTest, TrafficAndConnectionsDecode)
{
    // Empty text decodes to a zero Traffic instead of an error.
    m_core.reply(ActionMethod::getTraffic, "");
    EXPECT_EQ(awaitTask(m_controller.getTraffic(true)), std::optional(tl::expected<Traffic, QString>(Traffic {})));
    // The flag is sent as a bare JSON boolean, not wrapped in an object or turned into text.
    EXPECT_EQ(m_core.calls().last().data, Json(true));

    m_core.reply(ActionMethod::getTotalTraffic, R"({"up":10,"down":20})");
    EXPECT_EQ(awaitTask(m_controller.getTotalTraffic(false)),
        std::optional(tl::expected<Traffic, QString>(Traffic { 10, 20 })));

    // A null list inside a valid object counts as no connections, unlike empty text, which is a
    // decoding error.
    m_core.reply(ActionMethod::getConnections, R"({"connections":null})");
    auto connections = awaitTask(m_controller.getConnections());
    ASSERT_TRUE(connections && connections->has_value());
    EXPECT_TRUE((*connections)->isEmpty());
}

TEST_F(CoreControllerTest, ProxiesGroupsComeBackSorted)
{
    // G lists its members as b, a, so only sorting by name can bring a to the front. Of the three
    // names in the outer "all", just G has members of its own, hence the single group expected
    // below.
    const Json listing = {
        { "proxies",
            { { "G", { { "name", "G" }, { "type", "Selector" }, { "all", { "b", "a" } }, { "now", "b" } } },
                { "a", { { "name", "a" }, { "type", "Direct" } } },
                { "b", { { "name", "b" }, { "type", "Direct" } } } } },
        { "all", { "G", "a", "b" } },
    };
    m_core.reply(ActionMethod::getProxies, listing);
    const auto groups = awaitTask(m_controller.getProxiesGroups(u"https://t"_s, {}, {}, ProxiesSortType::name));
    ASSERT_TRUE(groups && groups->has_value()) << groups->error().toStdString();
    ASSERT_EQ((*groups)->size(), 1);
    EXPECT_EQ((*groups)->first().all->first().name, u"a"_s);

    FakeCoreHandler silent;
    CoreController unanswered(silent, silent, m_paths);
    // With no answer the groups are an empty list and not an error, so a caller cannot tell a
    // silent core from one without groups.
    const auto none = awaitTask(unanswered.getProxiesGroups(u"https://t"_s, {}, {}, ProxiesSortType::none));
    ASSERT_TRUE(none && none->has_value());
    EXPECT_TRUE((*none)->isEmpty());
}

struct RequestFormCase
{
    const char *label;
    std::function<QCoro::Task<>(CoreController &)> call;
    ActionMethod method;
    Json data; // a string holding JSON is compared decoded
};

class CoreControllerRequestFormTest : public CoreControllerTest, public testing::WithParamInterface<RequestFormCase>
{
};

// Drops the result of a task so that operations with different return types fit the Task<> of
// RequestFormCase. These tests look at the outgoing request alone.
template <class T> QCoro::Task<> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

TEST_P(CoreControllerRequestFormTest, SendsMethodAndData)
{
    ASSERT_TRUE(awaitTask(GetParam().call(m_controller)));
    // The StartLog and ResetTraffic cases return without awaiting anything, so a finished task
    // does not prove that the request has gone out. Polling covers a call that arrives later.
    ASSERT_TRUE(TestWait::until([&] { return !m_core.calls().isEmpty(); }));
    const auto &call = m_core.calls().first();
    EXPECT_EQ(call.method, GetParam().method);
    // None of these operations sets a timeout of its own, in contrast to getDelay with its 11 s.
    EXPECT_EQ(call.timeout, std::nullopt);
    Json data = call.data;
    // Text is decoded only when an object is expected. Values such as "c-1" or "/p/x" are plain
    // strings, and Json::parse would throw on them.
    if (data.is_string() && GetParam().data.is_object())
        data = Json::parse(data.get<std::string>());
    EXPECT_EQ(data, GetParam().data);
}

// Nested braces of key and value pairs build objects, so the selected-map entry here is {"G":"a"}.
// A nullptr stands for JSON null, the data of requests that carry no arguments.
INSTANTIATE_TEST_SUITE_P(Cases, CoreControllerRequestFormTest,
    testing::Values(RequestFormCase { "ChangeProxy",
                        [](CoreController &c) {
                            return discard(c.changeProxy(ChangeProxyParams { u"G"_s, u"a"_s }));
                        },
                        ActionMethod::changeProxy, Json { { "group-name", "G" }, { "proxy-name", "a" } } },
        RequestFormCase { "SetupConfig",
            [](CoreController &c) {
                return discard(c.setupConfig(SetupParams { TextMap { { u"G"_s, u"a"_s } }, u"https://t"_s }));
            },
            ActionMethod::setupConfig, Json { { "selected-map", { { "G", "a" } } }, { "test-url", "https://t" } } },
        RequestFormCase { "UpdateGeoData",
            [](CoreController &c) {
                return discard(c.updateGeoData(UpdateGeoDataParams { u"GeoIp"_s, u"GEOIP.dat"_s }));
            },
            ActionMethod::updateGeoData, Json { { "geo-type", "GeoIp" }, { "geo-name", "GEOIP.dat" } } },
        RequestFormCase { "SideLoad",
            [](CoreController &c) { return discard(c.sideLoadExternalProvider(u"p"_s, u"body"_s)); },
            ActionMethod::sideLoadExternalProvider, Json { { "providerName", "p" }, { "data", "body" } } },
        RequestFormCase { "CloseConnection", [](CoreController &c) { return c.closeConnection(u"c-1"_s); },
            ActionMethod::closeConnection, "c-1" },
        RequestFormCase { "DeleteFile", [](CoreController &c) { return discard(c.deleteFile(u"/p/x"_s)); },
            ActionMethod::deleteFile, "/p/x" },
        RequestFormCase {
            "RequestGc", [](CoreController &c) { return c.requestGc(); }, ActionMethod::forceGc, nullptr },
        RequestFormCase { "StartLog",
            [](CoreController &c) -> QCoro::Task<> {
                // startLog returns nothing to await, so a small coroutine wraps it to match the
                // type of the table.
                c.startLog();
                co_return;
            },
            ActionMethod::startLog, nullptr },
        RequestFormCase { "ResetTraffic",
            [](CoreController &c) -> QCoro::Task<> {
                c.resetTraffic();
                co_return;
            },
            ActionMethod::resetTraffic, nullptr }),
    [](const testing::TestParamInfo<RequestFormCase> &testCase) { return std::string(testCase.param.label); });

TEST_F(CoreControllerTest, SetupConfigRunsCallbackWhileRequestIsUnderWay)
{
    m_core.reply(ActionMethod::setupConfig, "");
    // Starting from false makes the test fail in two situations: the callback does not run, or it
    // runs before the request is recorded.
    bool sentBeforeCallback = false;
    const auto result = awaitTask(m_controller.setupConfig(SetupParams {}, [&]() -> QCoro::Task<> {
        sentBeforeCallback = !m_core.calls().isEmpty();
        co_return;
    }));
    EXPECT_EQ(result, std::optional(std::optional(QString())));
    EXPECT_TRUE(sentBeforeCallback);
}

TEST_F(CoreControllerTest, RequestWithoutConnectionGivesNullAfterTenSecondsAndSendsNothing)
{
    m_core.disconnect();
    EXPECT_FALSE(m_controller.isCompleted());
    CommonPrint print;
    const AppLogTarget logTarget { print };
    print.setAttached(true);
    QSignalSpy logged(&print, &CommonPrint::entryLogged);

    // The outermost optional says that the coroutine has resumed, and the next one whether the
    // core answered. Shared ownership keeps the slot valid for both the test and the suspended
    // coroutine.
    auto value = std::make_shared<std::optional<std::optional<CoreValue>>>();
    // The lambda captures nothing and takes its inputs as parameters. The lambda object dies at
    // the end of this statement while the coroutine is still suspended, and captures would die
    // with it; parameters live on in the coroutine frame.
    [](FakeCoreHandler &core, std::shared_ptr<std::optional<std::optional<CoreValue>>> out) -> QCoro::Task<> {
        auto requesting = core.request(ActionMethod::getMemory);
        auto answer = co_await std::move(requesting);
        out->emplace(std::move(answer));
    }(m_core, value);
    // The limit is exact: at 9999 ms the request still waits for a connection, and one more
    // millisecond, 10000 in total, ends it with nullopt.
    m_core.fakeClock().advance(9999ms);
    EXPECT_FALSE(value->has_value());
    m_core.fakeClock().advance(1ms);
    print.setAttached(false);

    ASSERT_TRUE(value->has_value());
    EXPECT_FALSE(value->value().has_value());
    EXPECT_TRUE(m_core.calls().isEmpty());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.first().at(0).value<LogLevel>(), LogLevel::error);
    EXPECT_TRUE(logged.first().at(1).toString().startsWith(u"[APP] Invoke pre getMemory timeout "_s))
        << logged.first().at(1).toString().toStdString();
}

TEST_F(CoreControllerTest, ConnectedSignalDecidesCompletionAndReleasesWaitingRequest)
{
    EXPECT_TRUE(m_controller.isCompleted());
    m_core.disconnect();
    // Completing this copy is enough to make the controller report completion, so the test can
    // play the connection arriving whenever it chooses.
    Completer<> pending = m_core.completer();
    m_core.reply(ActionMethod::getIsInit, true);
    auto value = std::make_shared<std::optional<bool>>();
    [](CoreController &controller, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        auto asking = controller.isInit();
        const bool answer = co_await std::move(asking);
        out->emplace(answer);
    }(m_controller, value);
    // Five seconds is half of the ten second limit, so the request must still be waiting, neither
    // answered nor timed out.
    m_core.fakeClock().advance(5s);
    EXPECT_FALSE(value->has_value());
    pending.complete();
    EXPECT_TRUE(m_controller.isCompleted());
    // The released request resumes from the event loop.
    EXPECT_TRUE(TestWait::until([&] { return value->has_value(); }));
    ASSERT_TRUE(value->has_value());
    EXPECT_TRUE(**value);
}

TEST_F(CoreControllerTest, ParasResultTurnsOnlyConfigRepliesIntoResults)
{
    // Both results carry the same data and the same error type; only the method differs, so it
    // alone decides the form of the value.
    ActionResult config { ActionMethod::getConfig, Json("bad yaml"), u"getConfig#1"_s, ResultType::error };
    const CoreValue configValue = CoreHandlerInterface::parasResult(config);
    ASSERT_TRUE(std::holds_alternative<Result<Json>>(configValue));
    EXPECT_EQ(std::get<Result<Json>>(configValue), Result<Json>::error(config.toResult().message));

    ActionResult other { ActionMethod::validateConfig, Json("bad yaml"), u"validateConfig#1"_s, ResultType::error };
    const CoreValue otherValue = CoreHandlerInterface::parasResult(other);
    ASSERT_TRUE(std::holds_alternative<Json>(otherValue));
    // For other methods just the data survives. The error type is dropped, and the caller has to
    // read the outcome from the text.
    EXPECT_EQ(std::get<Json>(otherValue), Json("bad yaml"));
}

TEST_F(CoreControllerTest, ProcessControlIsForwarded)
{
    // An empty string from preload means that there is no error to report.
    EXPECT_EQ(awaitTask(m_controller.preload()), std::optional(QString()));
    EXPECT_TRUE(awaitTask(m_controller.shutdown(true)));
    EXPECT_TRUE(awaitTask(m_controller.destroy()));
    EXPECT_EQ(m_core.preloads, 1);
    EXPECT_EQ(m_core.shutdowns, QList<bool> { true });
    EXPECT_EQ(m_core.destroys, 1);
}
