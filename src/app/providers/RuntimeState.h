#pragma once

// What the client knows while it runs and never stores: start-up, page, view
// size, core status and run time, traffic, the core's groups, delays and
// providers, loading and updating flags, a few platform readings, and the
// log and request lists.

#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

#include "enum/Enums.h"
#include "models/AppState.h"
#include "models/Delay.h"
#include "models/ExternalProvider.h"
#include "models/Group.h"
#include "models/Log.h"
#include "models/Package.h"
#include "models/Shared.h"
#include "models/TrackerInfo.h"
#include "models/Traffic.h"
#include "providers/BoundedList.h"
#include "providers/StateContainer.h"
#include "system/WifiNameService.h"

class ClockTimer;

/// A writable container with a fixed initial value and no operations of its own.
template <class T> class ValueNotifier : public AutoDisposeNotifierMixin<T>
{
public:
    explicit ValueNotifier(T initial)
        : m_initial(std::move(initial))
    {
    }
    T build(StateRef &) override { return m_initial; }

private:
    T m_initial;
};

/// A writable container starting from T's default value, with no operations
/// of its own; a family's argument, when there is one, does not change it.
template <class T, class... FamilyArg> class PlainValue final : public ValueNotifier<T>
{
public:
    explicit PlainValue(const FamilyArg &...)
        : ValueNotifier<T>(T {})
    {
    }
};

/// The start-up sequence has finished.
using Init = PlainValue<bool>;

/// The system back action is blocked.
class BackBlock final : public ValueNotifier<bool>
{
public:
    BackBlock()
        : ValueNotifier(false)
    {
    }
    void backBlock() { setValue(true); }
    void unBackBlock() { setValue(false); }
};

class CurrentPageLabel final : public ValueNotifier<PageLabel>
{
public:
    CurrentPageLabel()
        : ValueNotifier(PageLabel::dashboard)
    {
    }
    void toPage(PageLabel label) { setValue(label); }
    void toProfiles() { setValue(PageLabel::profiles); }
};

/// Installed applications; always empty on this platform.
using Packages = PlainValue<SharedList<Package>>;

/// A counter: adding returns the value before the increment.
class CounterNotifier : public ValueNotifier<qint64>
{
public:
    CounterNotifier()
        : ValueNotifier(0)
    {
    }
    qint64 add()
    {
        const qint64 before = value();
        setValue(before + 1);
        return before;
    }
};

/// Raised to make the groups be fetched and sorted again.
class SortNum final : public CounterNotifier
{
};

/// Raised to ask for a new public-IP check.
class CheckIpNum final : public CounterNotifier
{
};

class ViewSize final : public ValueNotifier<QSizeF>
{
public:
    ViewSize()
        : ValueNotifier(QSizeF(0, 0))
    {
    }
};

using SideWidth = PlainValue<double>;

/// Test URL to proxy name to the latest delay.
class DelayDataSource final : public ValueNotifier<DelayMap>
{
public:
    DelayDataSource()
        : ValueNotifier({})
    {
    }
    void setDelay(const Delay &delay);
};

/// The proxy groups as the core reports them.
using Groups = PlainValue<SharedList<Group>>;

class SystemBrightness final : public ValueNotifier<Brightness>
{
public:
    SystemBrightness()
        : ValueNotifier(Brightness::dark)
    {
    }
};

/// Milliseconds since the connection started; absent while disconnected.
using RunTime = PlainValue<std::optional<qint64>>;

/// The core's external providers.
class Providers final : public ValueNotifier<SharedList<ExternalProvider>>
{
public:
    Providers()
        : ValueNotifier({})
    {
    }
    /// Replaces the list with the core's; a failing core call reaches the caller.
    QCoro::Task<void> syncProviders();
    /// Replaces the provider of the same name; unknown names are not added.
    void setProvider(const std::optional<ExternalProvider> &provider);
};

using LocalIp = PlainValue<std::optional<QString>>;

/// The operating system's major version.
using Version = PlainValue<int>;

/// The latest traffic samples (at most 30 once seeded).
class Traffics final : public ValueNotifier<BoundedList<Traffic>>
{
public:
    Traffics()
        : ValueNotifier(BoundedList<Traffic>())
    {
    }
    void addTraffic(const Traffic &traffic) { setValue(value().added(traffic)); }
    void clear() { setValue(value().cleared()); }
};

using TotalTraffic = PlainValue<Traffic>;

/// TUN is really active (set by the setup action only).
using RealTunEnable = PlainValue<bool>;

using SystemUiOverlayStyleState = PlainValue<SystemUiOverlayStyle>;

class CoreStatusState final : public ValueNotifier<CoreStatus>
{
public:
    CoreStatusState()
        : ValueNotifier(CoreStatus::disconnected)
    {
    }
};

/// The search text of a page (named apart from the database's Query).
using SearchQuery = PlainValue<QString, QueryTag>;

/// A loading indicator that, once shown, stays at least a second.
class Loading final : public ValueNotifier<bool>
{
public:
    explicit Loading(LoadingTag tag, Clock &clock);
    ~Loading() override;

    void start();
    void stop();
    [[nodiscard]] LoadingTag tag() const { return m_tag; }

private:
    LoadingTag m_tag;
    Clock &m_clock;
    std::optional<std::chrono::milliseconds> m_startedAt;
    std::unique_ptr<ClockTimer> m_stopTimer;
};

/// A page's selection, named by the page's own key.
using Items = PlainValue<Shared<QVariantList>, QString>;

/// A page's single selection, named by the page's own key.
using Item = PlainValue<std::optional<QVariant>, QString>;

/// Whether "profile_<id>" or "provider_<name>" is being updated.
using IsUpdating = PlainValue<bool, QString>;

using CurrentSSID = PlainValue<std::optional<QString>>;

using BatteryOptimizationDisable = PlainValue<bool>;

class LocationPermissions final : public ValueNotifier<WifiSsidPermission>
{
public:
    LocationPermissions()
        : ValueNotifier(WifiSsidPermission::denied)
    {
    }
};

/// The most recent log entries (the client's and the core's).
class Logs final : public ValueNotifier<BoundedList<Log>>
{
public:
    Logs()
        : ValueNotifier(BoundedList<Log>())
    {
    }
    /// Warnings and errors also go to the issue log, even once released.
    void add(const Log &log);
    /// Writes the entries with a state snapshot; the path written, if any.
    QCoro::Task<std::optional<QString>> exportLogs();
};

/// The most recent connection requests the core reported.
class Requests final : public ValueNotifier<BoundedList<TrackerInfo>>
{
public:
    Requests()
        : ValueNotifier(BoundedList<TrackerInfo>())
    {
    }
    void addRequest(const TrackerInfo &request) { setValue(value().added(request)); }
};

// Seeded at start-up (buildAppStateOverrides).
extern const NotifierProvider<Init> initProvider;
extern const NotifierProvider<BackBlock> backBlockProvider;
extern const NotifierProvider<CurrentPageLabel> currentPageLabelProvider;
extern const NotifierProvider<Packages> packagesProvider;
extern const NotifierProvider<SortNum> sortNumProvider;
extern const NotifierProvider<ViewSize> viewSizeProvider;
extern const NotifierProvider<SideWidth> sideWidthProvider;
extern const NotifierProvider<DelayDataSource> delayDataSourceProvider;
extern const NotifierProvider<Groups> groupsProvider;
extern const NotifierProvider<CheckIpNum> checkIpNumProvider;
extern const NotifierProvider<SystemBrightness> systemBrightnessProvider;
extern const NotifierProvider<RunTime> runTimeProvider;
extern const NotifierProvider<Providers> providersProvider;
extern const NotifierProvider<LocalIp> localIpProvider;
extern const NotifierProvider<Requests> requestsProvider;
extern const NotifierProvider<Version> versionProvider;
extern const NotifierProvider<Logs> logsProvider;
extern const NotifierProvider<Traffics> trafficsProvider;
extern const NotifierProvider<TotalTraffic> totalTrafficProvider;
// Kept alive: a TUN state assigned while nothing watched it must not be lost.
extern const NotifierProvider<RealTunEnable> realTunEnableProvider;
extern const NotifierProvider<SystemUiOverlayStyleState> systemUiOverlayStyleStateProvider;
extern const NotifierProvider<CoreStatusState> coreStatusProvider;

// Not seeded.
extern const NotifierFamily<SearchQuery, QueryTag> queryProvider;
extern const NotifierFamily<Loading, LoadingTag> loadingProvider;
extern const NotifierFamily<Items, QString> itemsProvider;
extern const NotifierFamily<Item, QString> itemProvider;
extern const NotifierFamily<IsUpdating, QString> isUpdatingProvider;
extern const NotifierProvider<CurrentSSID> currentSSIDProvider;
extern const NotifierProvider<BatteryOptimizationDisable> batteryOptimizationDisableProvider;
extern const NotifierProvider<LocationPermissions> locationPermissionsProvider;

/// The view mode for a view width: up to 600 mobile, up to 840 laptop.
[[nodiscard]] ViewMode viewModeForWidth(double width);

// Derived view values (keep-alive).
extern const DerivedProvider<double> viewWidthProvider;
extern const DerivedProvider<ViewMode> viewModeProvider;
extern const DerivedProvider<bool> isMobileViewProvider;

/// The 22 seeds of the runtime containers, in their fixed order.
[[nodiscard]] std::vector<StateOverride> buildAppStateOverrides(const AppState &state);
