/*
 * Tests values that are computed from other state. The tests write source providers through their
 * notifiers, read the derived providers from the same container, and in some cases count how often
 * a listener is called. That covers both the result and the promise that unrelated changes cause
 * no notification. The fixture builds a new container for each test, but within a test the state
 * carries over, so many checks depend on the writes above them. No core or window takes part:
 * groups, sizes and profiles are set by hand.
 */
#include <gtest/gtest.h>

#include "FreshIds.h"
#include "providers/ConnectionState.h"
#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "providers/ViewState.h"

namespace
{
    // A proxy with just a name and a type. An entry that stands for a group carries that group's
    // name and type, like "Inner" with "URLTest" further down.
    Proxy derivedTestProxy(const QString &name, const QString &type = QStringLiteral("Shadowsocks"))
    {
        Proxy proxy;
        proxy.name = name;
        proxy.type = type;
        return proxy;
    }

    // now is the member reported as active. hidden has three states: the default false marks a
    // visible group, and nullopt stands for a report without the flag, which GroupsByModeAndSearch
    // expects to be treated differently.
    Group derivedTestGroup(const QString &name, GroupType type, QList<Proxy> members, std::optional<QString> now,
        std::optional<bool> hidden = false, std::optional<QString> testUrl = std::nullopt)
    {
        Group group;
        group.name = name;
        group.type = type;
        group.all = SharedList<Proxy>(std::move(members));
        group.now = std::move(now);
        group.hidden = hidden;
        group.testUrl = std::move(testUrl);
        return group;
    }

    // Holds the services and the container built on them. The order of the two members matters:
    // services has to exist before state receives it, and it is destroyed after state.
    class DerivedStateTest : public ::testing::Test
    {
    protected:
        DerivedStateTest()
        {
            // Runs after both members are built, so the callback is assigned once state already
            // has the services. The navigation tests need the container to see this later
            // assignment.
            services.navigationItems = [](bool hasProxies) {
                QList<NavigationItem> items;
                for (PageLabel label : { PageLabel::dashboard, PageLabel::proxies, PageLabel::tools }) {
                    NavigationItem item;
                    item.label = label;
                    // Three pages are returned in every case; what varies is the modes. Without
                    // proxies the proxies page is given none.
                    if (label != PageLabel::proxies || hasProxies)
                        item.modes = SharedList<NavigationItemMode>(
                            { NavigationItemMode::mobile, NavigationItemMode::desktop });
                    // Replaces the modes set just above, so the tools page belongs to the "more"
                    // list alone.
                    if (label == PageLabel::tools)
                        item.modes = SharedList<NavigationItemMode>({ NavigationItemMode::more });
                    items.append(item);
                }
                return items;
            };
        }

        /// A current profile (id 1) with the given selections, held in memory only.
        void useProfile(Shared<TextMap> selected, std::optional<QString> currentGroupName = std::nullopt)
        {
            Profile profile = Profile::normal(ProfileId(freshId()), QStringLiteral("P"));
            // Overwrites the fresh id with a fixed one that matches the current profile id set
            // below.
            profile.id = ProfileId(1);
            profile.selectedMap = std::move(selected);
            profile.currentGroupName = std::move(currentGroupName);
            // The list is filled before the id is made current, so that the id does not point at a
            // profile missing from the list in between.
            state.notifier(profilesStreamProvider).setValue(SharedList<Profile>({ profile }));
            state.notifier(currentProfileIdProvider).setValue(ProfileId(1));
        }

        StateServices services;
        StateContainer state { services };
    };

    // Started means a run time together with the tunnel or the system proxy. The first row has
    // both switches on but no run time, the second a run time but neither switch, and both count
    // as not started.
    TEST_F(DerivedStateTest, ConnectionFlags)
    {
        const struct
        {
            std::optional<qint64> runTime;
            bool realTun;
            bool systemProxy;
            bool isStart;
        } cases[] = {
            { std::nullopt, true, true, false },
            { 5, false, false, false },
            { 5, true, false, true },
            { 5, false, true, true },
        };
        for (const auto &entry : cases) {
            state.notifier(runTimeProvider).setValue(entry.runTime);
            state.notifier(realTunEnableProvider).setValue(entry.realTun);
            // update hands over a copy of the settings and stores what the lambda returns, so the
            // other fields keep their values.
            state.notifier(networkSettingProvider).update([&](NetworkProps props) {
                props.systemProxy = entry.systemProxy;
                return props;
            });
            EXPECT_EQ(state.read(isStartProvider), entry.isStart);
            // Narrower than the started flag: in the last row the system proxy alone starts the
            // connection, yet this stays false without the tunnel.
            EXPECT_EQ(state.read(autoSetSystemDnsStateProvider).a, entry.runTime.has_value() && entry.realTun);
        }

        // The last row of the table left the connection started, and the checks on suspension
        // below rely on that. With no current network name yet, nothing is suspended.
        state.notifier(excludeSSIDsProvider).setValue(SharedTextList({ QStringLiteral("Home") }));
        EXPECT_FALSE(state.read(suspendProvider));
        // Differs from the excluded "Home" only in case and must not match.
        state.notifier(currentSSIDProvider).setValue(QStringLiteral("home"));
        EXPECT_FALSE(state.read(suspendProvider));
        state.notifier(currentSSIDProvider).setValue(QStringLiteral("Home"));
        EXPECT_TRUE(state.read(suspendProvider));
        // Suspended: the proxy state is off, the tray follows the connection.
        EXPECT_FALSE(state.read(proxyStateProvider).isStart);
        EXPECT_TRUE(state.read(trayStateProvider).isStart);
    }

    // A listener on updateParamsProvider is counted while the config behind it changes three
    // times. Only a change in the derived record may reach the listener, not each write to the
    // config.
    TEST_F(DerivedStateTest, UpdateParamsFollowOnlyTheirOwnSettings)
    {
        int notified = 0;
        auto sub = state.listen(updateParamsProvider, nullptr, [&](const UpdateParams &) { ++notified; });
        state.notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
            config.logLevel = LogLevel::silent;
            return config;
        });
        // silent is passed on as warning. The count of 1 also shows that listen did not call back
        // by itself when it was registered.
        EXPECT_EQ(state.read(updateParamsProvider).logLevel, LogLevel::warning);
        EXPECT_EQ(notified, 1);
        // Changes two fields of the config, yet the record stays equal: error maps to the same
        // warning as silent, and the DNS switch is not part of it.
        state.notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
            config.logLevel = LogLevel::error; // still warning: nothing new
            config.dns.enable = !config.dns.enable;
            return config;
        });
        EXPECT_EQ(notified, 1);
        state.notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
            config.logLevel = LogLevel::debug;
            return config;
        });
        // debug is passed on as it is, so the record differs again and the second notification
        // arrives.
        EXPECT_EQ(state.read(updateParamsProvider).logLevel, LogLevel::debug);
        EXPECT_EQ(notified, 2);
    }

    // Guards against needless work: one provider watches eight others and counts its own runs
    // while the theme colour changes.
    TEST_F(DerivedStateTest, ThemeChangeRecomputesOnlyWhatReadsTheTheme)
    {
        // Static because the provider below is static as well and its lambda captures nothing.
        static int recomputed = 0;
        // The counter sits in the body, not in a listener. The result is 0 every time, so a
        // listener would stay silent even if the body ran again.
        static const DerivedProvider<int> watchingMany { QStringLiteral("watchingMany"), [](StateRef &ref) {
                                                            ++recomputed;
                                                            (void)ref.watch(isStartProvider);
                                                            (void)ref.watch(updateParamsProvider);
                                                            (void)ref.watch(proxyStateProvider);
                                                            (void)ref.watch(trayStateProvider);
                                                            (void)ref.watch(trayTitleStateProvider);
                                                            (void)ref.watch(dashboardStateProvider);
                                                            (void)ref.watch(navigationStateProvider);
                                                            (void)ref.watch(proxiesListStateProvider);
                                                            return 0;
                                                        } };
        // Statics survive the test, so a repeated run in the same process would start from the old
        // count.
        recomputed = 0;
        // Listening makes the provider compute its first value, which is the single run asserted
        // below.
        auto sub = state.listen(watchingMany, nullptr, [](int) {});
        int schemes = 0;
        auto schemeSub = state.listen(
            genColorSchemeProvider(ColorSchemeRequest {}), nullptr, [&](const material::ColorScheme &) { ++schemes; });
        int configs = 0;
        auto configSub = state.listen(configProvider, nullptr, [&](const Config &) { ++configs; });
        // Fatal, because without exactly one first run the comparison after the theme change would
        // say nothing.
        ASSERT_EQ(recomputed, 1);

        state.notifier(themeSettingProvider).update([](ThemeProps props) {
            props.primaryColor = 0xFF03A9F4;
            return props;
        });
        EXPECT_EQ(recomputed, 1);
        // The counterpart to the unchanged count: the scheme and the whole config did react, so
        // the theme change really went through.
        EXPECT_EQ(schemes, 1);
        EXPECT_EQ(configs, 1);
    }

    TEST_F(DerivedStateTest, ColorSchemeSeed)
    {
        // Writes the primary colour before every read, so no check depends on the colour left by
        // the one before it.
        const auto scheme = [&](std::optional<qint64> primary, ColorSchemeRequest request) {
            state.notifier(themeSettingProvider).update([&](ThemeProps props) {
                props.primaryColor = primary;
                return props;
            });
            return state.read(genColorSchemeProvider(request));
        };
        // The expected scheme is generated directly from its seed, independent of the providers.
        const auto defaultScheme
            = material::generateScheme(0xFF7C5CF6, material::SchemeVariant::content, material::Brightness::dark);
        // Three ways lead to the default scheme: the colour 0xFFD8C0C3, no colour at all, and a
        // request whose last field is true whatever colour is stored.
        EXPECT_EQ(scheme(0xFFD8C0C3, {}), defaultScheme);
        EXPECT_EQ(scheme(std::nullopt, {}), defaultScheme);
        EXPECT_EQ(scheme(0xFF03A9F4, ColorSchemeRequest { Brightness::dark, std::nullopt, true }), defaultScheme);
        // The same colour as in the line above, but with a plain request. An empty request already
        // gave the dark scheme in the first two checks, so the request's last field is what makes
        // the difference.
        EXPECT_FALSE(scheme(0xFF03A9F4, {}) == defaultScheme);
    }

    // Reads records whose sources were left untouched, to pin down what callers get before
    // anything is configured.
    TEST_F(DerivedStateTest, SmallRecordsAndDefaults)
    {
        EXPECT_EQ(state.read(trayTitleStateProvider).traffic, Traffic {});
        // An action with no stored binding still gives a record that names the action asked for,
        // with no key and no modifiers, so callers need not handle a missing entry.
        const HotKeyAction unbound = state.read(getHotKeyActionProvider(HotAction::tun));
        EXPECT_EQ(unbound.action, HotAction::tun);
        EXPECT_FALSE(unbound.key.has_value());
        EXPECT_TRUE(unbound.modifiers.isEmpty());

        // No profile id: nothing read, empty lists, standard.
        const AsyncValue<SetupState> setup = state.read(setupStateProvider(std::nullopt));
        // The data has to be there on the first read, without waiting. Fatal, since the lines
        // below dereference the value.
        ASSERT_TRUE(setup.hasData());
        EXPECT_EQ(setup.value()->overwriteType, OverwriteType::standard);
        EXPECT_TRUE(setup.value()->addedRules.isEmpty());
        EXPECT_FALSE(setup.value()->script.has_value());

        // The field c follows the dashboard: false with the default widgets, true once
        // networkDetection is among them.
        EXPECT_EQ(state.read(checkIpProvider).c, false);
        state.notifier(appSettingProvider).update([](AppSettingProps props) {
            props.dashboardWidgets = SharedList<DashboardWidget>({ DashboardWidget::networkDetection });
            return props;
        });
        EXPECT_EQ(state.read(checkIpProvider).c, true);
    }

    // Filters the groups first by mode and then by a search text.
    TEST_F(DerivedStateTest, GroupsByModeAndSearch)
    {
        // Each group stands for one rule of the filter: the GLOBAL group, one hidden by flag, one
        // without the flag, and an ordinary one. Main is at index 3, which is used again below.
        const QList<Group> reported {
            derivedTestGroup(QStringLiteral("GLOBAL"), GroupType::Selector, { derivedTestProxy(QStringLiteral("A")) },
                QStringLiteral("A")),
            derivedTestGroup(QStringLiteral("Hidden"), GroupType::Selector, { derivedTestProxy(QStringLiteral("B")) },
                QStringLiteral("B"), true),
            derivedTestGroup(QStringLiteral("NoFlag"), GroupType::Selector, { derivedTestProxy(QStringLiteral("B")) },
                QStringLiteral("B"), std::nullopt),
            derivedTestGroup(QStringLiteral("Main"), GroupType::Selector,
                { derivedTestProxy(QStringLiteral("Tokyo")), derivedTestProxy(QStringLiteral("Osaka")) },
                QStringLiteral("Tokyo")),
        };
        state.notifier(groupsProvider).setValue(SharedList<Group>(reported));
        // The visible names in order, so that one joined string checks both selection and
        // sequence.
        const auto names = [&] {
            QStringList list;
            for (const Group &group : state.read(currentGroupsStateProvider).value)
                list.append(group.name);
            return list;
        };
        // Direct mode shows nothing and global mode everything, hidden groups included. Rule mode
        // keeps Main alone, so a missing hidden flag is treated like a set one here.
        const struct
        {
            Mode mode;
            QString expected;
        } cases[] = {
            { Mode::direct, QString() },
            { Mode::global, QStringLiteral("GLOBAL,Hidden,NoFlag,Main") },
            { Mode::rule, QStringLiteral("Main") },
        };
        for (const auto &entry : cases) {
            state.notifier(patchClashConfigProvider).update([&](PatchClashConfig config) {
                config.mode = entry.mode;
                return config;
            });
            EXPECT_EQ(names().join(QLatin1Char(',')), entry.expected);
        }
        // The current members are emptied: a switch changes nothing here.
        int notified = 0;
        // The loop ended in rule mode, so the listener watches a state that contains Main, the
        // group switched next.
        auto sub = state.listen(currentGroupsStateProvider, nullptr, [&](const GroupsState &) { ++notified; });
        QList<Group> switched = reported;
        switched[3].now = QStringLiteral("Osaka");
        state.notifier(groupsProvider).setValue(SharedList<Group>(switched));
        EXPECT_EQ(notified, 0);

        // The search ignores case and narrows the members: "TOK" keeps Tokyo and drops Osaka.
        EXPECT_EQ(state.read(filterGroupsStateProvider(QStringLiteral("TOK"))).value->first().all->size(), 1);
        // A group with no matching member is dropped as a whole, not kept with an empty list.
        EXPECT_TRUE(state.read(filterGroupsStateProvider(QStringLiteral("nowhere"))).value.isEmpty());
    }

    // Column counts by width and layout, then the top offset of overlays.
    TEST_F(DerivedStateTest, LayoutNumbers)
    {
        // At the same width, loose gives one proxy column less than standard and tight one more:
        // 1, 2 and 3 at width 0. The profile columns stay at 1 in those rows and grow to 3 at
        // width 1000.
        const struct
        {
            double width;
            ProxiesLayout layout;
            int proxyColumns;
            int profileColumns;
        } cases[] = {
            { 0, ProxiesLayout::standard, 2, 1 },
            { 0, ProxiesLayout::loose, 1, 1 },
            { 0, ProxiesLayout::tight, 3, 1 },
            { 1000, ProxiesLayout::standard, 4, 3 },
        };
        for (const auto &entry : cases) {
            state.notifier(viewSizeProvider).setValue(QSizeF(entry.width, 500));
            state.notifier(proxiesStyleSettingProvider).update([&](ProxiesStyleProps props) {
                props.layout = entry.layout;
                return props;
            });
            EXPECT_EQ(state.read(proxiesColumnsProvider), entry.proxyColumns) << entry.width;
            EXPECT_EQ(state.read(profilesStateProvider).columns, entry.profileColumns) << entry.width;
        }

        state.notifier(versionProvider).setValue(10);
        state.notifier(viewSizeProvider).setValue(QSizeF(500, 500));
        EXPECT_EQ(state.read(overlayTopOffsetProvider), 56);
        // Only the version changes between the two reads, so the step from 56 to 84 comes from it
        // alone.
        state.notifier(versionProvider).setValue(14);
        EXPECT_EQ(state.read(overlayTopOffsetProvider), 84);
    }

    // The page list is built by the callback of the fixture, so the expected pages follow from the
    // modes assigned there.
    TEST_F(DerivedStateTest, NavigationFollowsWidthAndContent)
    {
        const auto labels = [&] {
            QList<PageLabel> list;
            for (const NavigationItem &item : state.read(currentNavigationItemsStateProvider).value)
                list.append(item.label);
            return list;
        };
        state.notifier(viewSizeProvider).setValue(QSizeF(600, 500));
        EXPECT_EQ(labels(), QList<PageLabel>({ PageLabel::dashboard })); // no profiles, no groups
        // The tools page is missing from the list above because it has the "more" mode alone; it
        // is the one item found here.
        EXPECT_EQ(state.read(moreToolsSelectorStateProvider).navigationItems->size(), 1);

        // A profile is enough to bring the proxies page in, even with no selections and no groups
        // reported.
        useProfile({});
        EXPECT_EQ(labels(), QList<PageLabel>({ PageLabel::dashboard, PageLabel::proxies }));
        state.notifier(currentPageLabelProvider).toPage(PageLabel::proxies);
        EXPECT_EQ(state.read(navigationStateProvider).currentIndex, 1);
        // The callback offers no logs page, so the index falls back to 0 instead of pointing
        // outside the list.
        state.notifier(currentPageLabelProvider).toPage(PageLabel::logs);
        EXPECT_EQ(state.read(navigationStateProvider).currentIndex, 0);
    }

    // Follows a selection through nested groups, where a member of one group is the name of
    // another, and checks what hangs on its end: test address, delay and description.
    TEST_F(DerivedStateTest, SelectionChainsAndDelays)
    {
        // Before any profile or group exists, the lookups give an empty map and no name.
        EXPECT_TRUE(state.read(selectedMapProvider)->isEmpty());
        EXPECT_FALSE(state.read(proxyNameProvider(QStringLiteral("Main"))).has_value());

        const QString url = QStringLiteral("https://inner.example/204");
        // Main holds Inner, which is a group itself, next to the plain proxy Direct. Only Inner
        // has a test address of its own.
        state.notifier(groupsProvider)
            .setValue(SharedList<Group>({
                derivedTestGroup(QStringLiteral("Main"), GroupType::Selector,
                    { derivedTestProxy(QStringLiteral("Inner"), QStringLiteral("URLTest")),
                        derivedTestProxy(QStringLiteral("Direct")) },
                    QStringLiteral("Direct")),
                derivedTestGroup(QStringLiteral("Inner"), GroupType::URLTest,
                    { derivedTestProxy(QStringLiteral("Tokyo")), derivedTestProxy(QStringLiteral("Osaka")) },
                    QStringLiteral("Osaka"), false, url),
            }));
        // The stored picks contradict the reported ones on purpose: Main reports Direct but stores
        // Inner, Inner reports Osaka but stores Tokyo. The stored tab "Gone" names no group.
        useProfile(Shared<TextMap>(TextMap { { QStringLiteral("Main"), QStringLiteral("Inner") },
                       { QStringLiteral("Inner"), QStringLiteral("Tokyo") } }),
            QStringLiteral("Gone"));

        // A URLTest group shows the core's member whatever is stored.
        EXPECT_EQ(state.read(selectedProxyNameProvider(QStringLiteral("Inner"))), QStringLiteral("Osaka"));
        // In a Selector group the stored pick wins over the reported Direct, the opposite of the
        // URLTest group above.
        EXPECT_EQ(state.read(selectedProxyNameProvider(QStringLiteral("Main"))), QStringLiteral("Inner"));
        // Resolves to the end of the chain: Main leads to Inner by the stored pick, and Inner to
        // Osaka by the report. The test address comes from Inner, the group passed on the way.
        const SelectedProxyState reached = state.read(realSelectedProxyStateProvider(QStringLiteral("Main")));
        EXPECT_EQ(reached.proxyName, QStringLiteral("Osaka"));
        EXPECT_EQ(reached.testUrl, url);

        // The delay is stored under the final proxy and its address. Asking for Main with no
        // address must resolve both the same way to find the 120.
        state.notifier(delayDataSourceProvider).setDelay(Delay { QStringLiteral("Osaka"), url, 120 });
        EXPECT_EQ(state.read(delayProvider(DelayRequest { QStringLiteral("Main"), std::nullopt })), 120);

        // Two blanks in the settings and one in the request: text made only of spaces counts as no
        // address, so the result is empty and the spaces are not passed on.
        state.notifier(appSettingProvider).update([](AppSettingProps props) {
            props.testUrl = QStringLiteral("  ");
            return props;
        });
        EXPECT_EQ(state.read(realTestUrlProvider(QStringLiteral(" "))), QString());

        // Tokyo is not a group, so its description is just its type, taken from the proxy passed
        // in.
        EXPECT_EQ(state.read(proxyDescProvider(derivedTestProxy(QStringLiteral("Tokyo"), QStringLiteral("Vmess")))),
            QStringLiteral("Vmess"));
        // For a group the description names the proxy at the end of the chain, Osaka, and not the
        // direct pick Inner.
        EXPECT_EQ(state.read(proxyDescProvider(derivedTestProxy(QStringLiteral("Main"), QStringLiteral("Selector")))),
            QStringLiteral("Now: Osaka"));

        // The tab state falls back to the first group when the stored one is gone.
        EXPECT_EQ(state.read(proxiesTabStateProvider).currentGroupName, QStringLiteral("Main"));
        EXPECT_EQ(state.read(proxiesTabControllerStateProvider).a,
            QStringList({ QStringLiteral("Main"), QStringLiteral("Inner") }));
    }
}
