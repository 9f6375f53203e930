#pragma once

#include <QList>
#include <QString>

class AppLocalizations;
class Clock;
struct TrackerInfo;

/// The texts of a connection's row and details; pure functions of the record.
namespace TrackerInfoTexts
{
    /// One line of the details: its label and value.
    struct Entry
    {
        QString label;
        QString value;

        bool operator==(const Entry &) const = default;
    };

    /// The texts of the current language, English when none was loaded yet.
    [[nodiscard]] AppLocalizations texts();

    /// Upload and download as "1.5KB ↑ 20KB ↓".
    [[nodiscard]] QString trafficText(const TrackerInfo &info);
    /// The row's second line: age, process (when known) and traffic,
    /// separated by " · ".
    [[nodiscard]] QString sourceText(const TrackerInfo &info, Clock &clock);
    /// The process, followed by "(uid)" when the uid is not 0.
    [[nodiscard]] QString processText(const TrackerInfo &info);
    /// The rule, followed by "(payload)" when the payload is not empty.
    [[nodiscard]] QString ruleText(const TrackerInfo &info);
    /// "ip:port", the port left out when empty; empty without an address.
    [[nodiscard]] QString sourceAddress(const TrackerInfo &info);
    [[nodiscard]] QString destinationAddress(const TrackerInfo &info);
    /// The detail lines above the proxy chains, in order; conditional lines
    /// whose value is empty are left out.
    [[nodiscard]] QList<Entry> detailEntries(const TrackerInfo &info, const AppLocalizations &texts);
}
