/*
 * Builds new profiles, gives them display labels and keeps those labels distinct within a list. A
 * blank label is legal in storage: realLabel and optimizeLabel both substitute the id for it
 * through the same helper, so the clash test looks at the name the user would see.
 */
#include "models/Profile.h"

#include <algorithm>

#include "common/StringExt.h"
#include "common/Utils.h"
#include "models/ProfileFields.h"
#include "models/RecordLookup.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

QString ProfileDurationCodec::text(std::chrono::microseconds duration)
{
    // The sign is split off first so that the remainders below are never negative: -1500000
    // microseconds gives "-0:00:01.500000". Hours are neither padded nor wrapped into days, so 24h
    // stays "24:00:00.000000".
    const qint64 total = duration.count();
    const qint64 magnitude = total < 0 ? -total : total;
    const qint64 micros = magnitude % 1000000;
    const qint64 seconds = (magnitude / 1000000) % 60;
    const qint64 minutes = (magnitude / 60000000) % 60;
    const qint64 hours = magnitude / 3600000000LL;
    return (total < 0 ? u"-"_s : QString()) + QString::number(hours) + u':'
        + QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')) + u':'
        + QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0')) + u'.'
        + QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
}

Profile Profile::normal(ProfileId id, const std::optional<QString> &label, const std::optional<QString> &url)
{
    Profile profile;
    profile.id = id;
    profile.label = label.value_or(QString());
    // A missing URL becomes the empty string, which marks a profile made from a local file.
    profile.url = url.value_or(QString());
    profile.autoUpdateDuration = 24h;
    return profile;
}

MELVORA_RECORD_JSON(Profile, profileFields)
MELVORA_RECORD_TEXT_AND_HASH(Profile, profileFields)

QString Profile::realLabel() const
{
    return StringNullExt::takeFirstValid(label, { id.toString() });
}

std::optional<Profile> ProfilesExt::getProfile(const QList<Profile> &profiles, std::optional<ProfileId> id)
{
    return recordWithId(profiles, id);
}

Profile ProfilesExt::optimizeLabel(const QList<Profile> &profiles, const Profile &profile)
{
    QString label = profile.label;
    for (;;) {
        const QString candidate = StringNullExt::takeFirstValid(label, { profile.id.toString() });
        // Profiles with the same id are skipped, so saving a profile again does not clash with its
        // own stored entry.
        const bool clashes = std::any_of(profiles.cbegin(), profiles.cend(),
            [&](const Profile &other) { return other.id != profile.id && other.label == candidate; });
        if (!clashes)
            break;
        // Each round raises the trailing number, so this ends once the
        // candidate passes every numbered label in the list.
        label = Utils::getOverwriteLabel(candidate);
    }
    // The label is taken, not the candidate, so a blank label that clashes with nobody stays blank
    // instead of turning into the id. With Work and Work(1) taken by others, Work goes through
    // Work(1) and ends as Work(2).
    Profile result = profile;
    result.label = label;
    return result;
}
