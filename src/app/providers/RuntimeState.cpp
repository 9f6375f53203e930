/*
 * Holds the longer operations of the runtime notifiers, the providers that expose them, the chain
 * from view size to view mode, and the start-up seeds. The notifiers change their value by
 * building a new one and publishing it through setValue, so a value already handed out stays as it
 * was. Services such as the core controller, the clock and the issue log come from the container
 * and may be missing, which the code checks before use. Values seeded by buildAppStateOverrides
 * replace the initial ones the notifier classes give themselves.
 */
#include "providers/RuntimeState.h"

#include <QPointer>

#include <stdexcept>

#include "common/Clock.h"
#include "core/CoreController.h"
#include "providers/StateServices.h"

namespace
{
    // Counted from the latest start, so starting again while the indicator is on extends it.
    constexpr std::chrono::milliseconds loadingMinimumShown { 1000 };

    // Falls back to the system clock when the container supplies none. Loading keeps the returned
    // reference, so a supplied clock must outlive the loading notifiers.
    Clock &runtimeClock(StateRef &ref)
    {
        Clock *clock = ref.services().clock;
        return clock ? *clock : Clock::system();
    }
}

// Looks up the stored delay first and publishes only on a real change, so repeated equal results
// do not disturb the watchers. Otherwise it copies the outer and the inner table, changes the
// copies and sets them as a new map.
void DelayDataSource::setDelay(const Delay &delay)
{
    const DelayMap &current = value();
    std::optional<qint64> stored;
    const auto urlEntry = current->constFind(delay.url);
    if (urlEntry != current->constEnd()) {
        const auto nameEntry = urlEntry.value()->constFind(delay.name);
        if (nameEntry != urlEntry.value()->constEnd())
            stored = nameEntry.value();
    }
    // A missing entry and an absent delay count as equal.
    if (stored == delay.value)
        return;
    auto outer = current.get();
    // For a URL not seen before, value() gives an empty table, so the first delay creates the
    // inner one. The copy taken by auto matters: value() returns a temporary that is gone after
    // this line.
    auto inner = outer.value(delay.url).get();
    // An absent value is stored as an absent entry, not removed.
    inner.insert(delay.name, delay.value);
    outer.insert(delay.url, Shared<QHash<QString, std::optional<qint64>>>(std::move(inner)));
    setValue(DelayMap(std::move(outer)));
}

QCoro::Task<void> Providers::syncProviders()
{
    // Without a core the call ends normally and the list stays as it is.
    CoreController *core = ref().services().coreController;
    if (!core)
        co_return;
    // The notifier may be destroyed while the core answers, so after the co_await it is reached
    // only through this guarded pointer.
    QPointer<Providers> self(this);
    auto request = core->getExternalProviders();
    const auto providers = co_await std::move(request);
    // Checked before the guard, so the caller learns of a failed request even if the notifier is
    // gone. The old list stays in place.
    if (!providers)
        throw std::runtime_error(providers.error().toStdString());
    if (self)
        self->setValue(SharedList<ExternalProvider>(*providers));
}

// Replaces the first entry with the same name in a copy of the list and keeps its position. With
// no match, or no provider given, setValue is not called at all.
void Providers::setProvider(const std::optional<ExternalProvider> &provider)
{
    if (!provider)
        return;
    QList<ExternalProvider> list = value().get();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].name == provider->name) {
            list[i] = *provider;
            setValue(SharedList<ExternalProvider>(std::move(list)));
            return;
        }
    }
}

Loading::Loading(LoadingTag tag, Clock &clock)
    : ValueNotifier(false)
    , m_tag(tag)
    , m_clock(clock)
{
}

// Defined here because the header only forward-declares ClockTimer, and destroying the unique_ptr
// member needs the complete type.
Loading::~Loading() = default;

void Loading::start()
{
    // Drops a stop still waiting from an earlier round, which would otherwise switch the restarted
    // indicator off too early.
    m_stopTimer.reset();
    m_startedAt = m_clock.elapsed();
    setValue(true);
}

// Switches off at once if the minimum has passed, otherwise after the rest of it. Started at 5000
// ms and stopped at 5300 ms, it waits another 700 ms; stopped at 6200 ms, it goes off directly. A
// second stop at 5500 ms replaces the timer with one of 500 ms, so the end stays at 6000 ms.
void Loading::stop()
{
    // Never started, so there is no time to measure from.
    if (!m_startedAt) {
        setValue(false);
        return;
    }
    const auto elapsed = m_clock.elapsed() - *m_startedAt;
    if (elapsed >= loadingMinimumShown) {
        setValue(false);
        return;
    }
    const auto startedAt = *m_startedAt;
    m_stopTimer = m_clock.singleShot(loadingMinimumShown - elapsed, [this, startedAt] {
        // A newer start keeps the indicator on.
        if (m_startedAt == startedAt)
            setValue(false);
    });
}

void Logs::add(const Log &log)
{
    // The issue log comes before the mounted check on purpose: a released notifier can no longer
    // take a value, but its warnings and errors must still get through.
    if (log.logLevel == LogLevel::warning || log.logLevel == LogLevel::error) {
        if (const auto &issueLog = ref().services().issueLog)
            issueLog(log);
    }
    if (mounted())
        setValue(value().added(log));
}

// Defined here, not inline in the header, so that the notifiers are built in
// this unit only rather than in every unit that includes the header.
const NotifierProvider<Init> initProvider { QStringLiteral("initProvider"), Lifetime::keepAlive };
const NotifierProvider<BackBlock> backBlockProvider { QStringLiteral("backBlockProvider"), Lifetime::keepAlive };
const NotifierProvider<CurrentPageLabel> currentPageLabelProvider { QStringLiteral("currentPageLabelProvider"),
    Lifetime::keepAlive };
const NotifierProvider<Packages> packagesProvider { QStringLiteral("packagesProvider"), Lifetime::keepAlive };
const NotifierProvider<SortNum> sortNumProvider { QStringLiteral("sortNumProvider"), Lifetime::keepAlive };
const NotifierProvider<ViewSize> viewSizeProvider { QStringLiteral("viewSizeProvider"), Lifetime::keepAlive };
const NotifierProvider<SideWidth> sideWidthProvider { QStringLiteral("sideWidthProvider"), Lifetime::keepAlive };
const NotifierProvider<DelayDataSource> delayDataSourceProvider { QStringLiteral("delayDataSourceProvider"),
    Lifetime::keepAlive };
const NotifierProvider<Groups> groupsProvider { QStringLiteral("groupsProvider"), Lifetime::keepAlive };
const NotifierProvider<CheckIpNum> checkIpNumProvider { QStringLiteral("checkIpNumProvider"), Lifetime::keepAlive };
const NotifierProvider<SystemBrightness> systemBrightnessProvider { QStringLiteral("systemBrightnessProvider"),
    Lifetime::keepAlive };
const NotifierProvider<RunTime> runTimeProvider { QStringLiteral("runTimeProvider"), Lifetime::keepAlive };
const NotifierProvider<Providers> providersProvider { QStringLiteral("providersProvider"), Lifetime::keepAlive };
const NotifierProvider<LocalIp> localIpProvider { QStringLiteral("localIpProvider"), Lifetime::keepAlive };
const NotifierProvider<Requests> requestsProvider { QStringLiteral("requestsProvider"), Lifetime::keepAlive };
const NotifierProvider<Version> versionProvider { QStringLiteral("versionProvider"), Lifetime::keepAlive };
const NotifierProvider<Logs> logsProvider { QStringLiteral("logsProvider"), Lifetime::keepAlive };
const NotifierProvider<Traffics> trafficsProvider { QStringLiteral("trafficsProvider"), Lifetime::keepAlive };
const NotifierProvider<TotalTraffic> totalTrafficProvider { QStringLiteral("totalTrafficProvider"),
    Lifetime::keepAlive };
const NotifierProvider<RealTunEnable> realTunEnableProvider { QStringLiteral("realTunEnableProvider"),
    Lifetime::keepAlive };
const NotifierProvider<SystemUiOverlayStyleState> systemUiOverlayStyleStateProvider {
    QStringLiteral("systemUiOverlayStyleStateProvider"), Lifetime::keepAlive
};
const NotifierProvider<CoreStatusState> coreStatusProvider { QStringLiteral("coreStatusProvider"),
    Lifetime::keepAlive };
// These families hold one value per key and are released when unused, so a page's search text or
// selection starts from its default the next time.
const NotifierFamily<SearchQuery, QueryTag> queryProvider { QStringLiteral("queryProvider"), Lifetime::autoDispose };
const NotifierFamily<Items, QString> itemsProvider { QStringLiteral("itemsProvider"), Lifetime::autoDispose };
const NotifierFamily<Item, QString> itemProvider { QStringLiteral("itemProvider"), Lifetime::autoDispose };
const NotifierFamily<IsUpdating, QString> isUpdatingProvider { QStringLiteral("isUpdatingProvider"),
    Lifetime::autoDispose };
const NotifierProvider<CurrentSSID> currentSSIDProvider { QStringLiteral("currentSSIDProvider"), Lifetime::keepAlive };
const NotifierProvider<BatteryOptimizationDisable> batteryOptimizationDisableProvider {
    QStringLiteral("batteryOptimizationDisableProvider"), Lifetime::keepAlive
};
const NotifierProvider<LocationPermissions> locationPermissionsProvider { QStringLiteral("locationPermissionsProvider"),
    Lifetime::keepAlive };

// Needs its own factory because Loading takes a clock besides the tag. Kept alive, unlike the
// other families, so the start time and a waiting stop survive while nobody watches.
const NotifierFamily<Loading, LoadingTag> loadingProvider { QStringLiteral("loadingProvider"), Lifetime::keepAlive,
    [](StateRef &ref, const LoadingTag &tag) { return std::make_unique<Loading>(tag, runtimeClock(ref)); } };

// Both limits belong to the smaller mode: 600 is mobile, 600.5 and 840 are laptop, 841 is desktop.
// The initial width of 0 therefore counts as mobile.
ViewMode viewModeForWidth(double width)
{
    if (width <= 600.0)
        return ViewMode::mobile;
    if (width <= 840.0)
        return ViewMode::laptop;
    return ViewMode::desktop;
}

// Drops the height, so the view mode depends on the width alone.
const DerivedProvider<double> viewWidthProvider { QStringLiteral("viewWidthProvider"),
    [](StateRef &ref) { return ref.watch(viewSizeProvider).width(); }, Lifetime::keepAlive };

const DerivedProvider<ViewMode> viewModeProvider { QStringLiteral("viewModeProvider"),
    [](StateRef &ref) { return viewModeForWidth(ref.watch(viewWidthProvider)); }, Lifetime::keepAlive };

const DerivedProvider<bool> isMobileViewProvider { QStringLiteral("isMobileViewProvider"),
    [](StateRef &ref) { return ref.watch(viewModeProvider) == ViewMode::mobile; }, Lifetime::keepAlive };

std::vector<StateOverride> buildAppStateOverrides(const AppState &state)
{
    // Lists, delays, brightness and version come from the given state; the rest start from fixed
    // values. The core status is seeded as connecting, although its notifier on its own starts as
    // disconnected. A seed must have the type of its provider's value, hence the conversion of the
    // plain lists to bounded ones.
    return {
        initProvider.overrideWithValue(false),
        backBlockProvider.overrideWithValue(false),
        currentPageLabelProvider.overrideWithValue(PageLabel::dashboard),
        packagesProvider.overrideWithValue(state.packages),
        sortNumProvider.overrideWithValue(0),
        viewSizeProvider.overrideWithValue(QSizeF(0, 0)),
        sideWidthProvider.overrideWithValue(0.0),
        delayDataSourceProvider.overrideWithValue(state.delayMap),
        groupsProvider.overrideWithValue(state.groups),
        checkIpNumProvider.overrideWithValue(0),
        systemBrightnessProvider.overrideWithValue(state.brightness),
        runTimeProvider.overrideWithValue(std::nullopt),
        providersProvider.overrideWithValue(state.providers),
        localIpProvider.overrideWithValue(std::nullopt),
        requestsProvider.overrideWithValue(BoundedList<TrackerInfo>::from(state.requests)),
        versionProvider.overrideWithValue(state.version),
        logsProvider.overrideWithValue(BoundedList<Log>::from(state.logs)),
        trafficsProvider.overrideWithValue(BoundedList<Traffic>::from(state.traffics)),
        totalTrafficProvider.overrideWithValue(Traffic {}),
        realTunEnableProvider.overrideWithValue(false),
        systemUiOverlayStyleStateProvider.overrideWithValue(SystemUiOverlayStyle {}),
        coreStatusProvider.overrideWithValue(CoreStatus::connecting),
    };
}
