/*
 * Checks how the update client walks a list of manifest addresses, takes the first usable JSON
 * object, hands its remote settings on and decides whether a newer version is offered. A loopback
 * server plays the addresses, and three fakes record the settings they are given, sharing one list
 * that shows the order of the calls. The result has three outcomes: an offer object, nothing, or a
 * marker object for a network error. The last test calls the vetting of download address and
 * digest directly, without a server.
 */
#include "network/UpdateManifest.h"
#include "network/Request.h"

#include "LogCapture.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "json/Json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing::ElementsAre;

namespace
{
    // Two characters repeated 32 times give 64 hexadecimal digits, the length of a SHA-256 digest.
    const QString digest = u"ab"_s.repeated(32);

    // Plays both roles of the panel host store: it supplies the hosts that head the address list,
    // and it records the remote value that would replace them.
    class FakePanelHosts final : public IRemotePanelHosts
    {
    public:
        QStringList currentHosts() const override { return hosts; }
        QCoro::Task<> applyRemote(Json value) override
        {
            applied.append(value);
            // The pointer has no check, so it must be set before the first call; the fixture's
            // constructor does that for the three fakes.
            order->append(u"panel_hosts"_s);
            co_return;
        }

        QStringList hosts;
        QList<Json> applied;
        QStringList *order = nullptr;
    };

    // Unlike the other two fakes this one is a plain function, as the interface has no task to
    // wait for here.
    class FakeInviteBase final : public IRemoteInviteBase
    {
    public:
        void applyRemote(const Json &value) override
        {
            applied.append(value);
            order->append(u"invite_base"_s);
        }

        QList<Json> applied;
        QStringList *order = nullptr;
    };

    // Stores what it is given without looking at it, so a test can tell a null that was handed on
    // from a call that did not happen.
    class FakeAppConfig final : public IRemoteAppConfig
    {
    public:
        QCoro::Task<> applyRemote(Json value) override
        {
            applied.append(value);
            order->append(u"app_config"_s);
            co_return;
        }

        QList<Json> applied;
        QStringList *order = nullptr;
    };

    // Builds a complete manifest that passes each check: an https address on the expected host, a
    // full digest and an entry under "macos_x64". Tests vary the version or the download address
    // and leave the rest valid, so a failure points at the varied part.
    Json document(const QString &latest, const QString &downloadUrl = u"https://dl.melvora.com/Melvora.dmg"_s)
    {
        Json platform = Json::object();
        platform["latest_version"] = latest;
        platform["changelog"] = "- Fix A\n- Add B";
        platform["download_url"] = downloadUrl;
        platform["sha256"] = digest;
        Json result = Json::object();
        result["invite_base"] = "https://melvora.com/#/register?x=1";
        result["panel_hosts"] = Json::array({ "https://p1.melvora.com" });
        result["app_config"] = Json::object({ { "banner", "hello" } });
        result["platforms"] = Json::object({ { "macos_x64", platform } });
        return result;
    }

    TestHttpResponse jsonAnswer(const Json &json)
    {
        return TestHttpResponse::ok(QByteArray::fromStdString(json.dump()))
            .withHeader("Content-Type", "application/json");
    }

    // Holds the server, the HTTP client, the fakes and the log capture for one test. The clients
    // made by manifestClient are given these members, so they are meant to live within the test
    // body.
    class UpdateManifestTest : public testing::Test
    {
    protected:
        UpdateManifestTest()
        {
            // One shared list lets a test compare the order of calls across different fakes, which
            // their separate lists cannot show.
            panelHosts.order = &order;
            inviteBase.order = &order;
            appConfig.order = &order;
        }

        // Gives the bare panel host, such as ".../a". The client adds "/downloads/version.json"
        // itself, which is why the hosts "a" and the address manifest("a") meet in the address
        // list.
        QString host(const QString &name) const { return server.url(u"/"_s + name).toString(); }
        QUrl manifest(const QString &name) const { return server.url(u"/"_s + name + u"/downloads/version.json"_s); }

        // Builds a client whose installed version is 1.9.9 unless told otherwise. That default
        // also catches comparison as text: 1.10.0 is newer by number but sorts before 1.9.9 as a
        // string.
        UpdateManifest manifestClient(
            QList<QUrl> builtIn, QString installed = u"1.9.9"_s, std::optional<HttpTimeouts> limits = std::nullopt)
        {
            UpdateManifestConfig config;
            // Without explicit limits the defaults of the configuration stay in force.
            if (limits)
                config.limits = *limits;
            config.builtInAddresses = std::move(builtIn);
            // The version is captured by value because the callback is called after this function
            // has returned.
            config.installedVersion = [installed] { return installed; };
            return UpdateManifest(request.defaultClient(), panelHosts, inviteBase, appConfig, config);
        }

        TestHttpServer server;
        Request request;
        QStringList order;
        FakePanelHosts panelHosts;
        FakeInviteBase inviteBase;
        FakeAppConfig appConfig;
        // Must exist before the check runs, since the tests read back the lines logged meanwhile.
        LogCapture log { capturingAppLog };
    };

    // Three addresses answer with documents that break one limit each, and the walk has to go on
    // to the fourth.
    TEST_F(UpdateManifestTest, TooDeepTooLargeOrTooSlowDocumentsAreSkipped)
    {
        // 600 nested arrays are well-formed JSON, so it is the depth and not the syntax that rules
        // this body out.
        const QByteArray deep = QByteArray(600, '[') + QByteArray(600, ']');
        QByteArray large = QByteArray::fromStdString(document(u"9.0.0"_s).dump());
        // Position 1 is just behind the opening brace, so the padded text is still a valid object.
        // Its 65536 filler bytes alone exceed the limit of 32768 set below.
        large.insert(1, "\"pad\": \"" + QByteArray(64 * 1024, 'x') + "\", ");
        server.route(u"/deep/downloads/version.json"_s, TestHttpResponse::ok("{\"a\": " + deep + "}"));
        server.route(u"/large/downloads/version.json"_s, TestHttpResponse::ok(large));
        server.route(u"/slow/downloads/version.json"_s,
            jsonAnswer(document(u"9.0.0"_s)).trickled(std::chrono::milliseconds(20)));
        server.route(u"/good/downloads/version.json"_s, jsonAnswer(document(u"1.10.0"_s)));
        // The limits are tightened for this test: the slow answer runs into 400 ms and the large
        // one into 32 KiB, while the ordinary document fits both.
        UpdateManifest updates = manifestClient(
            { manifest(u"deep"_s), manifest(u"large"_s), manifest(u"slow"_s), manifest(u"good"_s) }, u"1.9.9"_s,
            HttpTimeouts {
                std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::milliseconds(400), 32 * 1024 });
        const auto result = awaitTask(updates.checkForUpdate());
        ASSERT_TRUE(result.has_value());
        // The large and the slow document offer 9.0.0, so the tag v1.10.0 shows that neither of
        // them was used.
        ASSERT_TRUE(result->has_value());
        // Only the last, good document was taken.
        EXPECT_EQ((**result)["tag_name"], Json("v1.10.0"));
        EXPECT_EQ(server.requestCount(u"/good/downloads/version.json"_s), 1);
    }

    // Follows the walk through a server error, a page that is not JSON and a JSON array, down to
    // the first object at "d". The address "e" offers a higher version to show that the first
    // usable document wins, not the newest.
    TEST_F(UpdateManifestTest, WalksPanelHostsThenBuiltInsUntilAJsonObjectArrives)
    {
        panelHosts.hosts = { host(u"a"_s), host(u"b"_s), host(u"c"_s) };
        server.route(u"/a/downloads/version.json"_s, TestHttpResponse::withStatus(500, "down"));
        server.route(u"/b/downloads/version.json"_s, TestHttpResponse::ok("<html>maintenance</html>"));
        server.route(u"/c/downloads/version.json"_s, TestHttpResponse::ok("[1, 2]"));
        server.route(u"/d/downloads/version.json"_s, jsonAnswer(document(u"1.10.0"_s)));
        server.route(u"/e/downloads/version.json"_s, jsonAnswer(document(u"9.0.0"_s)));
        // A built-in address that a panel host already names is tried once, at its first place.
        UpdateManifest updates = manifestClient({ manifest(u"b"_s), manifest(u"d"_s), manifest(u"e"_s) });

        // Three panel hosts and three built-in addresses give five entries, because "b" appears in
        // both lists.
        EXPECT_THAT(updates.addresses(),
            ElementsAre(manifest(u"a"_s), manifest(u"b"_s), manifest(u"c"_s), manifest(u"d"_s), manifest(u"e"_s)));
        const auto result = awaitTask(updates.checkForUpdate());

        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->has_value());
        // The offer is compared as a whole, so an extra or missing key fails too. The version
        // gains a leading "v", and the changelog becomes "body".
        Json expected = Json::object();
        expected["tag_name"] = "v1.10.0";
        expected["body"] = "- Fix A\n- Add B";
        expected["download_url"] = "https://dl.melvora.com/Melvora.dmg";
        expected["sha256"] = digest.toStdString();
        EXPECT_EQ(**result, expected);
        // The server's own record shows that the requests ran in list order and stopped at "d".
        QStringList asked;
        for (const TestHttpRequest &received : server.requests())
            asked.append(received.path);
        EXPECT_THAT(asked,
            ElementsAre(u"/a/downloads/version.json"_s, u"/b/downloads/version.json"_s, u"/c/downloads/version.json"_s,
                u"/d/downloads/version.json"_s));
        // The 500 and the body that is no JSON are logged; JSON that is not an object is skipped quietly.
        EXPECT_THAT(log.textsStartingWith(u"checkForUpdate"_s),
            ElementsAre(QString(u"checkForUpdate "_s + manifest(u"a"_s).toString() + u" failed"_s),
                QString(u"checkForUpdate "_s + manifest(u"b"_s).toString() + u" failed"_s)));
        // The manifest is fetched with the browser's user agent text, not with one that names the
        // app.
        EXPECT_EQ(server.requests().first().header("User-Agent"), Request::browserUserAgent);
    }

    // The manifest names the installed version, 1.9.9, so there is no offer, yet its settings must
    // still reach the three receivers.
    TEST_F(UpdateManifestTest, AppliesRemoteValuesEvenWhenNothingNewerIsOffered)
    {
        server.route(u"/m/downloads/version.json"_s, jsonAnswer(document(u"1.9.9"_s)));
        UpdateManifest updates = manifestClient({ manifest(u"m"_s) });

        const auto result = awaitTask(updates.checkForUpdate());

        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->has_value());
        // The order is part of the contract: invite base first, then panel hosts, then app config.
        EXPECT_THAT(order, ElementsAre(u"invite_base"_s, u"panel_hosts"_s, u"app_config"_s));
        EXPECT_THAT(inviteBase.applied, ElementsAre(Json("https://melvora.com/#/register?x=1")));
        EXPECT_THAT(panelHosts.applied, ElementsAre(Json::array({ "https://p1.melvora.com" })));
        EXPECT_THAT(appConfig.applied, ElementsAre(Json::object({ { "banner", "hello" } })));
    }

    // A document whose "platforms" is a number is still a JSON object, so the walk accepts it and
    // ends there without an offer.
    TEST_F(UpdateManifestTest, MissingRemoteValuesAreHandedOnAsNull)
    {
        server.route(u"/m/downloads/version.json"_s, jsonAnswer(Json::object({ { "platforms", 1 } })));
        UpdateManifest updates = manifestClient({ manifest(u"m"_s) });

        const auto result = awaitTask(updates.checkForUpdate());

        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->has_value());
        // A default Json is null. One recorded null means the receiver was called and told that
        // the value is absent; an empty list would mean it was not called.
        EXPECT_THAT(inviteBase.applied, ElementsAre(Json()));
        EXPECT_THAT(panelHosts.applied, ElementsAre(Json()));
        EXPECT_THAT(appConfig.applied, ElementsAre(Json()));
    }

    // A 404, a 204 without a body and a dropped connection leave the walk with no document at all.
    TEST_F(UpdateManifestTest, NoUsableDocumentIsANetError)
    {
        server.route(u"/a/downloads/version.json"_s, TestHttpResponse::withStatus(404));
        server.route(u"/b/downloads/version.json"_s, TestHttpResponse::withStatus(204));
        server.route(u"/c/downloads/version.json"_s, TestHttpResponse::dropping());
        UpdateManifest updates = manifestClient({ manifest(u"a"_s), manifest(u"b"_s), manifest(u"c"_s) });

        const auto result = awaitTask(updates.checkForUpdate());

        ASSERT_TRUE(result.has_value());
        // The network error travels as an ordinary value, an object with one marker key, so
        // callers must test isNetError before they read the result as an offer.
        EXPECT_EQ(*result, std::optional<Json>(Json::object({ { "__net_error__", true } })));
        EXPECT_TRUE(UpdateManifest::isNetError(*result));
        // Without a document nothing may be applied, not even nulls, or a failed fetch would touch
        // the stored settings.
        EXPECT_TRUE(order.isEmpty());
        // Three addresses fail, but two lines are expected in the log.
        EXPECT_EQ(log.textsStartingWith(u"checkForUpdate"_s).size(), 2);
    }

    // Documents that arrive intact but hold no newer version for this platform must give an empty
    // result, which is distinct from the network error marker.
    TEST_F(UpdateManifestTest, DocumentsWithoutANewerVersionGiveNothing)
    {
        struct Case
        {
            const char *name;
            Json platforms;
            QString installed;
        };
        const Json withVersion = Json::object({ { "latest_version", "2.0.0" } });
        // The cases go inwards: the platforms value, the entry for macos_x64, the version's type,
        // and last the comparison. With 2.0.0 offered, an installed 2.0.0+1 counts as newer, so
        // the build number takes part in the comparison.
        const QList<Case> cases {
            { "platforms not an object", Json::array(), u"1.0.0"_s },
            { "no entry for this platform", Json::object({ { "macos_arm64", withVersion } }), u"1.0.0"_s },
            { "entry not an object", Json::object({ { "macos_x64", "2.0.0" } }), u"1.0.0"_s },
            { "no version", Json::object({ { "macos_x64", Json::object() } }), u"1.0.0"_s },
            { "empty version", Json::object({ { "macos_x64", Json::object({ { "latest_version", "" } }) } }),
                u"1.0.0"_s },
            { "version not text", Json::object({ { "macos_x64", Json::object({ { "latest_version", 3 } }) } }),
                u"1.0.0"_s },
            { "same version", Json::object({ { "macos_x64", withVersion } }), u"2.0.0"_s },
            { "older version", Json::object({ { "macos_x64", withVersion } }), u"2.0.0+1"_s },
        };
        for (const Case &item : cases) {
            SCOPED_TRACE(item.name);
            // The path is routed anew in each round, and a new client is made because the
            // installed version differs between cases.
            server.route(u"/m/downloads/version.json"_s, jsonAnswer(Json::object({ { "platforms", item.platforms } })));
            UpdateManifest updates = manifestClient({ manifest(u"m"_s) }, item.installed);

            const auto result = awaitTask(updates.checkForUpdate());

            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, std::nullopt);
        }
    }

    // "2.0.0-beta" is text and not empty, but it cannot be read as a version. This gives the error
    // marker, unlike a missing or empty version, which counts as no update.
    TEST_F(UpdateManifestTest, UnreadableVersionIsANetError)
    {
        server.route(u"/m/downloads/version.json"_s, jsonAnswer(document(u"2.0.0-beta"_s)));
        UpdateManifest updates = manifestClient({ manifest(u"m"_s) });

        const auto result = awaitTask(updates.checkForUpdate());

        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(UpdateManifest::isNetError(*result));
        // The line names no address, which tells a failure after the fetch from the lines logged
        // for a single address.
        EXPECT_THAT(log.textsStartingWith(u"checkForUpdate"_s), ElementsAre(u"checkForUpdate failed"_s));
    }

    // A download address on another host costs the offer its download but not the news that 1.10.0
    // exists.
    TEST_F(UpdateManifestTest, NewerVersionWithARejectedDownloadKeepsTheOfferWithoutIt)
    {
        server.route(u"/m/downloads/version.json"_s,
            jsonAnswer(document(u"1.10.0"_s, u"https://evil.example.com/Melvora.dmg"_s)));
        UpdateManifest updates = manifestClient({ manifest(u"m"_s) });

        const auto result = awaitTask(updates.checkForUpdate());

        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ((**result)["tag_name"], "v1.10.0");
        EXPECT_TRUE((**result)["download_url"].is_null());
        EXPECT_TRUE((**result)["sha256"].is_null());
        // Both keys stay in the object with null values, so readers find the same four keys
        // whether or not a download was accepted.
        EXPECT_EQ((**result).size(), 4u);
    }

    // Exercises the vetting with its own list of allowed hosts, first with input that must be
    // tidied and then with input that must be refused.
    TEST(UpdateDownloadVettingTest, AcceptsOnlyHttpsOnAllowedHostsWithAFullDigest)
    {
        const QStringList allowed { u"dl.melvora.com"_s };
        const QString good = u"https://dl.melvora.com/Melvora-1.2.dmg"_s;
        // Blanks and line ends around both texts are dropped and the digest is turned to lower
        // case; the result holds the tidied values, not the received ones.
        EXPECT_EQ(vetUpdateDownload(Json(QString(u"  "_s + good + u" "_s)),
                      Json(QString(u" "_s + digest.toUpper() + u"\n"_s)), allowed),
            std::optional<VettedDownload>(VettedDownload { digest, good }));

        struct Case
        {
            const char *name;
            Json url;
            Json sha256;
        };
        // Each case spoils one of the two values and keeps the other good. The second shows that
        // the host must match in full, since "dl.melvora.com.evil.io" merely begins with the
        // allowed name. The digest of 63 digits tests the length, and 64 times "z" tests the
        // digits.
        const QList<Case> rejected {
            { "plain http", Json("http://dl.melvora.com/M.dmg"), Json(digest) },
            { "other host", Json("https://dl.melvora.com.evil.io/M.dmg"), Json(digest) },
            { "port", Json("https://dl.melvora.com:8443/M.dmg"), Json(digest) },
            { "user information", Json("https://me@dl.melvora.com/M.dmg"), Json(digest) },
            { "file address", Json("file:///Applications/M.dmg"), Json(digest) },
            { "short digest", Json(good), Json(digest.left(63)) },
            { "digest not hexadecimal", Json(good), Json(u"zz"_s.repeated(32)) },
            { "address not text", Json(7), Json(digest) },
            { "digest missing", Json(good), Json() },
        };
        for (const Case &item : rejected) {
            SCOPED_TRACE(item.name);
            EXPECT_EQ(vetUpdateDownload(item.url, item.sha256, allowed), std::nullopt);
        }
    }
}
