#include "models/AppState.h"

#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

namespace
{
    template <class T> size_t boundedListHash(const FixedList<T> &list)
    {
        return recordHash(0, list.maxLength(), list.list());
    }

    QString sizeText(const QSizeF &size)
    {
        return u"Size("_s + QString::number(size.width()) + u", "_s + QString::number(size.height()) + u')';
    }
}

QString SystemUiOverlayStyle::toString() const
{
    return RecordText(u"SystemUiOverlayStyle"_s)
        .field(u"statusBarColor", statusBarColor)
        .field(u"statusBarIconBrightness", statusBarIconBrightness)
        .field(u"systemNavigationBarColor", systemNavigationBarColor)
        .field(u"systemNavigationBarIconBrightness", systemNavigationBarIconBrightness)
        .str();
}

size_t qHash(const SystemUiOverlayStyle &style, size_t seed)
{
    return recordHash(seed, style.statusBarColor, style.statusBarIconBrightness, style.systemNavigationBarColor,
        style.systemNavigationBarIconBrightness);
}

AppState AppState::initial(Brightness brightness, std::optional<int> osMajorVersion)
{
    AppState state;
    state.brightness = brightness;
    state.version = osMajorVersion.value_or(0);
    return state;
}

QString AppState::toString() const
{
    return RecordText(u"AppState"_s)
        .field(u"isInit", isInit)
        .field(u"backBlock", backBlock)
        .field(u"pageLabel", pageLabel)
        .field(u"packages", packages)
        .field(u"sortNum", sortNum)
        .field(u"viewSize", sizeText(viewSize))
        .field(u"sideWidth", sideWidth)
        .field(u"delayMap", delayMap)
        .field(u"groups", groups)
        .field(u"checkIpNum", checkIpNum)
        .field(u"brightness", brightness)
        .field(u"runTime", runTime)
        .field(u"providers", providers)
        .field(u"localIp", localIp)
        .field(u"requests", requests.list())
        .field(u"version", version)
        .field(u"logs", logs.list())
        .field(u"traffics", traffics.list())
        .field(u"totalTraffic", totalTraffic)
        .field(u"realTunEnable", realTunEnable)
        .field(u"loading", loading)
        .field(u"systemUiOverlayStyle", systemUiOverlayStyle)
        .field(u"coreStatus", coreStatus)
        .str();
}

size_t qHash(const AppState &s, size_t seed)
{
    return recordHash(seed, s.isInit, s.backBlock, s.pageLabel, s.packages, s.sortNum, s.viewSize.width(),
        s.viewSize.height(), s.sideWidth, s.delayMap, s.groups, s.checkIpNum, s.brightness, s.runTime, s.providers,
        s.localIp, boundedListHash(s.requests), s.version, boundedListHash(s.logs), boundedListHash(s.traffics),
        s.totalTraffic, s.realTunEnable, s.loading, s.systemUiOverlayStyle, s.coreStatus);
}
