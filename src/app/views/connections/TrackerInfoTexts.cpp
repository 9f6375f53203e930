/*
 * Turns a connection record into the strings that its list row and its details view show. The
 * small functions build one piece each; sourceText joins pieces into the row's second line, and
 * detailEntries collects them with their labels in display order.
 */
#include "views/connections/TrackerInfoTexts.h"

#include "common/DateTimeExt.h"
#include "common/NumExt.h"
#include "enum/EnumTraits.h"
#include "l10n/AppLocalizations.h"
#include "models/TrackerInfo.h"

using namespace Qt::StringLiterals;

AppLocalizations TrackerInfoTexts::texts()
{
    if (!AppLocalizations::hasCurrent())
        return AppLocalizations::load(Locale(u"en"_s));
    return AppLocalizations::current();
}

QString TrackerInfoTexts::trafficText(const TrackerInfo &info)
{
    return NumExt::traffic(static_cast<double>(info.upload)).show() + u" ↑ "_s
        + NumExt::traffic(static_cast<double>(info.download)).show() + u" ↓"_s;
}

// texts() is called for its effect alone, which is to load English when no language is current;
// its result is dropped. Without a process text its separator is left out too, so no two
// separators stand side by side.
QString TrackerInfoTexts::sourceText(const TrackerInfo &info, Clock &clock)
{
    (void)texts();
    QString text = DateTimeExt::getLastUpdateTimeDesc(info.start, clock) + u" · "_s;
    const QString process = info.progressText();
    if (!process.isEmpty())
        text += process + u" · "_s;
    return text + trafficText(info);
}

QString TrackerInfoTexts::processText(const TrackerInfo &info)
{
    const QString &process = info.metadata.process;
    // The process curl with uid 1000 gives curl(1000). An empty process with that uid gives
    // (1000), which is not empty, so detailEntries still lists the line.
    return info.metadata.uid != 0 ? process + u'(' + QString::number(info.metadata.uid) + u')' : process;
}

QString TrackerInfoTexts::ruleText(const TrackerInfo &info)
{
    return info.rulePayload.isEmpty() ? info.rule : info.rule + u'(' + info.rulePayload + u')';
}

namespace
{
    QString trackerAddressText(const QString &ip, const QString &port)
    {
        // A port without an address is dropped; the empty result makes whenSet in detailEntries
        // leave out the line.
        if (ip.isEmpty())
            return {};
        return port.isEmpty() ? ip : ip + u':' + port;
    }
}

QString TrackerInfoTexts::sourceAddress(const TrackerInfo &info)
{
    return trackerAddressText(info.metadata.sourceIP, info.metadata.sourcePort);
}

QString TrackerInfoTexts::destinationAddress(const TrackerInfo &info)
{
    return trackerAddressText(info.metadata.destinationIP, info.metadata.destinationPort);
}

QList<TrackerInfoTexts::Entry> TrackerInfoTexts::detailEntries(const TrackerInfo &info, const AppLocalizations &l10n)
{
    const Metadata &metadata = info.metadata;
    QList<Entry> entries;
    // Five lines go through this helper unconditionally and show even when their value is empty.
    // Up to ten more depend on the record, so the list holds 5 to 15 entries.
    const auto always = [&](const QString &label, const QString &value) { entries.append({ label, value }); };
    const auto whenSet = [&](const QString &label, const QString &value) {
        if (!value.isEmpty())
            entries.append({ label, value });
    };
    // The first 19 characters of the local date's standard text.
    always(l10n.creationTime(), DateTimeExt::showFull(info.start.toLocalTime()));
    whenSet(l10n.process(), processText(info));
    always(l10n.networkType(), metadata.network);
    always(l10n.rule(), ruleText(info));
    whenSet(l10n.host(), metadata.host);
    whenSet(l10n.source(), sourceAddress(info));
    whenSet(l10n.destination(), destinationAddress(info));
    always(l10n.upload(), NumExt::traffic(static_cast<double>(info.upload)).show());
    always(l10n.download(), NumExt::traffic(static_cast<double>(info.download)).show());
    // An empty list joins to an empty string, which whenSet leaves out.
    whenSet(l10n.destinationGeoIP(), metadata.destinationGeoIP->join(u' '));
    whenSet(l10n.destinationIPASN(), metadata.destinationIPASN);
    // The mode is optional and must be tested before it is dereferenced, so whenSet cannot do the
    // check here.
    if (metadata.dnsMode)
        always(l10n.dnsMode(), enumName(*metadata.dnsMode));
    whenSet(l10n.specialProxy(), metadata.specialProxy);
    whenSet(l10n.specialRules(), metadata.specialRules);
    whenSet(l10n.remoteDestination(), metadata.remoteDestination);
    return entries;
}
