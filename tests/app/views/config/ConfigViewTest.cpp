/*
 * Drives the rows of a ConfigView in a window and checks what they write to the providers of an
 * ActionHarness container. A test looks a row up by object name, takes its delegate and calls
 * onChanged with the value an editor would hand over, then reads the settings records back from
 * the container. A row is rebuilt when its field changes, so rows and delegates are looked up
 * again after a write, and checks of shown text poll until the new row is there. Copied text and
 * new secrets pass through callbacks into the fixture, which makes both predictable.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "ActionHarness.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "l10n/AppLocalizations.h"
#include "models/AppSettingProps.h"
#include "models/NetworkProps.h"
#include "models/PatchClashConfig.h"
#include "views/config/ConfigView.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;

namespace
{
    // The values of the three settings providers the rows write to, held together so that one
    // comparison covers them all.
    struct ConfigRecords
    {
        PatchClashConfig config;
        AppSettingProps app;
        NetworkProps network;

        // Compares config, app and network in turn, so a write that lands in the wrong record
        // fails a test just as a missing write does.
        bool operator==(const ConfigRecords &) const = default;
    };

    class ConfigViewTest : public WidgetTestSupport::WindowTest
    {
    public:
        // English is loaded before SetUp builds the view, because the expected messages and labels
        // in the tests are English texts.
        ConfigViewTest() { texts = AppLocalizations::load(Locale(u"en"_s)); }

        void SetUp() override
        {
            // Has to come before the view is built, which takes the base class's window as its
            // parent.
            WidgetTestSupport::WindowTest::SetUp();
            ConfigViewServices services;
            services.container = h.container.get();
            // Collects what would be copied, so a test can check both the text and how often it
            // was copied.
            services.copyText = [this](const QString &text) { copied.append(text); };
            // The counter is raised before use: the first secret is secret-1, the next secret-2.
            services.newSecret = [this] { return u"secret-%1"_s.arg(++secrets); };
            view = new ConfigView(services, window.get());
            view->resize(600, 700);
            view->show();
        }

        [[nodiscard]] ConfigRecords records() const
        {
            // The snapshot holds the records by value, so it can be edited and compared after the
            // container has moved on.
            return { h.container->read(patchClashConfigProvider), h.container->read(appSettingProvider),
                h.container->read(networkSettingProvider) };
        }

        /// The current row named `name` (rows are rebuilt when their field changes).
        [[nodiscard]] ListItem *row(const QString &name) const
        {
            ListItem *found = nullptr;
            // The outcome of the wait is dropped on purpose: on a timeout found is still null, and
            // that is what callers test for.
            static_cast<void>(TestWait::until([&] {
                // Cleared on each poll, so a row seen in an earlier pass and deleted since is not
                // returned.
                found = nullptr;
                // A name can match a hidden row as well, so hidden ones are skipped; with several
                // visible matches the last one wins.
                for (ListItem *candidate : view->findChildren<ListItem *>(name))
                    if (candidate->isVisibleTo(view))
                        found = candidate;
                return found != nullptr;
            }));
            return found;
        }

        // Gives null both when no such row appears and when the row's delegate is of another type
        // than D. The pointer should not be kept across a write to the row's field, because the
        // row is rebuilt then.
        template <class D> [[nodiscard]] const D *delegateOf(const QString &name) const
        {
            ListItem *item = row(name);
            return item ? dynamic_cast<const D *>(item->delegate()) : nullptr;
        }

        // Joins the text of every label under the row, the title included, so callers test with
        // contains and not for equality. A missing row gives an empty string, which lets a polling
        // caller simply try again.
        [[nodiscard]] QString subtitleOf(const QString &name) const
        {
            ListItem *item = row(name);
            if (!item)
                return {};
            QStringList shown;
            for (const QLabel *label : item->findChildren<QLabel *>())
                shown.append(label->text());
            return shown.join(u'|');
        }

        ActionHarness h;
        AppLocalizations texts = AppLocalizations::current();
        ConfigView *view = nullptr;
        QStringList copied;
        int secrets = 0;
    };

    // Each case changes one field twice: act goes through the row's delegate, expect edits a
    // snapshot by hand. The two must then agree on all three records, which shows that the field
    // was written and that nothing else was touched.
    TEST_F(ConfigViewTest, eachRowWritesOnlyItsOwnField)
    {
        const struct
        {
            // Printed when a check fails, to tell which case of the table it was.
            const char *name;
            QString row;
            std::function<void(const ConfigViewTest &)> act;
            std::function<void(ConfigRecords &)> expect;
        } cases[] = {
            { "log level", u"logLevelOptions"_s,
                [](const ConfigViewTest &t) {
                    // The option arrives as a string in a QVariant and is stored as the enum value
                    // LogLevel::debug.
                    t.delegateOf<OptionsDelegate>(u"logLevelOptions"_s)->onChanged(QVariant(u"debug"_s));
                },
                [](ConfigRecords &r) { r.config.logLevel = LogLevel::debug; } },
            { "UA", u"uaOptions"_s,
                [](const ConfigViewTest &t) {
                    t.delegateOf<OptionsDelegate>(u"uaOptions"_s)->onChanged(QVariant(u"clash-verge/v2.4.2"_s));
                },
                [](ConfigRecords &r) { r.config.globalUa = u"clash-verge/v2.4.2"_s; } },
            { "keep alive accepts negative numbers", u"keepAliveIntervalInput"_s,
                [](const ConfigViewTest &t) {
                    // The input delegate hands over text, and the row has to turn "-5" into the
                    // integer -5, sign included.
                    t.delegateOf<InputDelegate>(u"keepAliveIntervalInput"_s)->onChanged(u"-5"_s);
                },
                [](ConfigRecords &r) { r.config.keepAliveInterval = -5; } },
            { "test url", u"testUrlInput"_s,
                [](const ConfigViewTest &t) {
                    t.delegateOf<InputDelegate>(u"testUrlInput"_s)->onChanged(u"ftp://probe.example/x"_s);
                },
                [](ConfigRecords &r) { r.app.testUrl = u"ftp://probe.example/x"_s; } },
            { "IPv6", u"ipv6ItemSwitch"_s,
                [](const ConfigViewTest &t) { t.delegateOf<SwitchDelegate>(u"ipv6ItemSwitch"_s)->onChanged(true); },
                [](ConfigRecords &r) { r.config.ipv6 = true; } },
            { "allow LAN", u"allowLanItemSwitch"_s,
                [](const ConfigViewTest &t) { t.delegateOf<SwitchDelegate>(u"allowLanItemSwitch"_s)->onChanged(true); },
                [](ConfigRecords &r) { r.config.allowLan = true; } },
            { "unified delay", u"unifiedDelayItemSwitch"_s,
                [](const ConfigViewTest &t) {
                    t.delegateOf<SwitchDelegate>(u"unifiedDelayItemSwitch"_s)->onChanged(false);
                },
                [](ConfigRecords &r) { r.config.unifiedDelay = false; } },
            { "append system DNS", u"appendSystemDnsItemSwitch"_s,
                [](const ConfigViewTest &t) {
                    t.delegateOf<SwitchDelegate>(u"appendSystemDnsItemSwitch"_s)->onChanged(true);
                },
                [](ConfigRecords &r) { r.network.appendSystemDns = true; } },
            { "find process off", u"findProcessItemSwitch"_s,
                [](const ConfigViewTest &t) {
                    // A switch over an enum field: false has to be stored as FindProcessMode::off,
                    // not as a bool.
                    t.delegateOf<SwitchDelegate>(u"findProcessItemSwitch"_s)->onChanged(false);
                },
                [](ConfigRecords &r) { r.config.findProcessMode = FindProcessMode::off; } },
            { "TCP concurrent", u"tcpConcurrentItemSwitch"_s,
                [](const ConfigViewTest &t) {
                    t.delegateOf<SwitchDelegate>(u"tcpConcurrentItemSwitch"_s)->onChanged(false);
                },
                [](ConfigRecords &r) { r.config.tcpConcurrent = false; } },
            { "geo low memory off", u"geodataLoaderItemSwitch"_s,
                [](const ConfigViewTest &t) {
                    // Here too the switch stands for an enum value: false is stored as
                    // GeodataLoader::standard.
                    t.delegateOf<SwitchDelegate>(u"geodataLoaderItemSwitch"_s)->onChanged(false);
                },
                [](ConfigRecords &r) { r.config.geodataLoader = GeodataLoader::standard; } },
        };
        for (const auto &c : cases) {
            // Stops the test before act would dereference the delegate of a row that is not there.
            ASSERT_NE(row(c.row), nullptr) << c.name;
            // Taken afresh for each case, since the container keeps the writes of earlier cases.
            // When the UA case runs, for example, logLevel is already debug in both the snapshot
            // and the container.
            ConfigRecords expected = records();
            c.expect(expected);
            c.act(*this);
            EXPECT_EQ(records(), expected) << c.name;
        }
    }

    // Two kinds of "nothing" are kept apart: std::nullopt passed to onChanged means the chooser
    // was dismissed and changes nothing, while the first option is a real choice that stores
    // std::nullopt as the agent.
    TEST_F(ConfigViewTest, uaDefaultIsAChoiceAndADismissalIsNot)
    {
        delegateOf<OptionsDelegate>(u"uaOptions"_s)->onChanged(QVariant(u"ClashforWindows/0.19.23"_s));
        // Waits for the rebuilt row, so the delegate fetched next belongs to the row that shows
        // the new agent.
        ASSERT_TRUE(TestWait::until([&] { return subtitleOf(u"uaOptions"_s).contains(u"ClashforWindows"_s); }));
        delegateOf<OptionsDelegate>(u"uaOptions"_s)->onChanged(std::nullopt);
        EXPECT_EQ(records().config.globalUa, u"ClashforWindows/0.19.23"_s) << "dismissing keeps the agent";
        const OptionsDelegate *ua = delegateOf<OptionsDelegate>(u"uaOptions"_s);
        // Checked with ASSERT because options.first() below needs a list that is not empty.
        ASSERT_EQ(ua->options.size(), 3);
        EXPECT_EQ(ua->textBuilder(ua->options.first()), texts.defaultText());
        // The pointer ua is not used after this call, since the write causes the row to be
        // rebuilt.
        ua->onChanged(ua->options.first());
        EXPECT_EQ(records().config.globalUa, std::nullopt);
        EXPECT_TRUE(TestWait::until([&] { return subtitleOf(u"uaOptions"_s).contains(texts.defaultText()); }));
    }

    // A validator returns std::nullopt for input it accepts and the message to show otherwise.
    // Nothing is written here; the delegates are only asked.
    TEST_F(ConfigViewTest, inputChecks)
    {
        const InputDelegate *keepAlive = delegateOf<InputDelegate>(u"keepAliveIntervalInput"_s);
        EXPECT_EQ(keepAlive->validator(u""_s), u"Interval cannot be empty"_s);
        // Blanks get past the check for empty input and fail as a number instead, so the message
        // differs from the one for an empty string.
        EXPECT_EQ(keepAlive->validator(u"   "_s), u"Interval must be a number"_s);
        EXPECT_EQ(keepAlive->validator(u"3a"_s), u"Interval must be a number"_s);
        EXPECT_EQ(keepAlive->validator(u"0"_s), std::nullopt);
        EXPECT_EQ(keepAlive->resetValue, u"30"_s);
        const InputDelegate *url = delegateOf<InputDelegate>(u"testUrlInput"_s);
        EXPECT_EQ(url->validator(u""_s), u"Test url cannot be empty"_s);
        // This value and the next have a scheme but no host, and both are refused. The ftp one has
        // a host and passes, so the scheme need not be http.
        EXPECT_EQ(url->validator(u"file:///etc/hosts"_s), u"Test url must be a url"_s);
        EXPECT_EQ(url->validator(u"http://"_s), u"Test url must be a url"_s);
        EXPECT_EQ(url->validator(u"ftp://example.com"_s), std::nullopt);
        EXPECT_EQ(url->resetValue, AppSettingProps::defaultTestUrl());
    }

    // Covers the plural form of the unit. In Russian 1 and 21 share the singular, 2 takes a second
    // form and 30 a third; English only separates 1 from the rest, and Japanese uses one form for
    // all numbers.
    TEST_F(ConfigViewTest, theKeepAliveIntervalReadsAsANumberOfSeconds)
    {
        // Each number differs from the one before (the first from the
        // default 30), so the row is built anew in the language loaded.
        const struct
        {
            const char *locale;
            qint64 seconds;
            QString shown;
        } cases[] = {
            { "ru", 1, u"1 секунда"_s },
            { "ru", 2, u"2 секунды"_s },
            { "ru", 21, u"21 секунда"_s },
            { "ru", 30, u"30 секунд"_s },
            { "en", 1, u"1 Second"_s },
            { "en", 30, u"30 Seconds"_s },
            { "ja", 45, u"45 秒"_s },
        };
        for (const auto &c : cases) {
            // The language is loaded before the write, because it is the write that makes the row
            // rebuild its text.
            AppLocalizations::load(Locale(QString::fromLatin1(c.locale)));
            h.container->notifier(patchClashConfigProvider).update([&c](PatchClashConfig config) {
                config.keepAliveInterval = c.seconds;
                return config;
            });
            EXPECT_TRUE(TestWait::until([&] { return subtitleOf(u"keepAliveIntervalInput"_s).contains(c.shown); }))
                << c.locale << " " << c.seconds << ": " << subtitleOf(u"keepAliveIntervalInput"_s).toStdString();
        }
        // The language loaded is not part of the fixture, so the last one of the table would
        // otherwise stay in force after this test.
        AppLocalizations::load(Locale(u"en"_s));
    }

    // Opening the controller stores the open state together with a new secret, and closing it
    // removes the secret again, so no secret outlives the time the controller is open.
    TEST_F(ConfigViewTest, theExternalControllerGetsASecretAndStaysOnLoopback)
    {
        delegateOf<SwitchDelegate>(u"externalControllerItemSwitch"_s)->onChanged(true);
        EXPECT_EQ(records().config.externalController, ExternalControllerStatus::open);
        EXPECT_EQ(records().config.secret, u"secret-1"_s);
        EXPECT_EQ(address(ExternalControllerStatus::open), u"127.0.0.1:9090"_s);
        // The copy button is searched for under the row, so the row that shows the secret has to
        // be in place first.
        ASSERT_TRUE(
            TestWait::until([&] { return subtitleOf(u"externalControllerItemSwitch"_s).contains(u"secret-1"_s); }));
        auto *copy = row(u"externalControllerItemSwitch"_s)
                         ->findChild<QAbstractButton *>(u"externalControllerCopySecretButton"_s);
        ASSERT_NE(copy, nullptr);
        copy->click();
        // Comparing the whole list also shows that one click copies exactly once.
        EXPECT_EQ(copied, QStringList({ u"secret-1"_s }));

        delegateOf<SwitchDelegate>(u"externalControllerItemSwitch"_s)->onChanged(false);
        EXPECT_EQ(records().config.externalController, ExternalControllerStatus::close);
        EXPECT_EQ(records().config.secret, std::nullopt);
        delegateOf<SwitchDelegate>(u"externalControllerItemSwitch"_s)->onChanged(true);
        EXPECT_EQ(records().config.secret, u"secret-2"_s) << "every opening draws a new secret";
        // The view under test draws its secrets from the fixture's counter, so the generator
        // itself is called directly here: 64 characters, and two calls give different values.
        EXPECT_EQ(makeControllerSecret().size(), 64);
        EXPECT_NE(makeControllerSecret(), makeControllerSecret());
    }

    // The port is changed in the container and not through the row, which shows that the row
    // follows the provider.
    TEST_F(ConfigViewTest, thePortRowFollowsTheMixedPort)
    {
        h.container->notifier(patchClashConfigProvider).update([](PatchClashConfig c) {
            c.mixedPort = 7899;
            return c;
        });
        EXPECT_TRUE(TestWait::until([&] { return subtitleOf(u"portRow"_s).contains(u"7899"_s); }))
            << subtitleOf(u"portRow"_s).toStdString();
    }
}
