/*
 * Builds a profile's write record with every column present, optionally under another order.
 */
#include "database/ProfilesTable.h"

ProfilesCompanion ProfilesCompanionExt::toCompanion(const Profile &profile, std::optional<qint64> order)
{
    ProfilesCompanion companion(profile);
    if (order)
        companion.set(&Profile::order, order);
    return companion;
}
