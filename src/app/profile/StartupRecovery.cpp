/*
 * Settles what an earlier run of the client left unfinished, in a fixed order: an interrupted
 * restore, then interrupted profile updates, then leftover temporary files. The stored profiles
 * are handed to the second step as a lookup that reads the database only on demand.
 */
#include "profile/StartupRecovery.h"

#include <memory>
#include <optional>

#include "common/CommonPrint.h"
#include "database/Database.h"
#include "database/ProfilesDao.h"
#include "platform/AppPath.h"
#include "platform/PrivateTemp.h"
#include "profile/ProfileFiles.h"
#include "profile/RestoreJournal.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The stored profiles, read once when the first interrupted update asks.
    class StoredProfiles
    {
    public:
        explicit StoredProfiles(Database &database)
            : m_database(database)
        {
        }

        // A failed read is not remembered, so the next call queries again. An unknown id is a
        // success with an empty value, which callers can tell apart from a database error.
        QCoro::Task<tl::expected<std::optional<Profile>, QString>> find(ProfileId id)
        {
            if (!m_rows) {
                auto reading = m_database.profilesDao().query().get();
                DbResult<QList<Profile>> rows = co_await std::move(reading);
                if (!rows)
                    co_return tl::unexpected(rows.error().message);
                m_rows = std::move(*rows);
            }
            for (const Profile &profile : std::as_const(*m_rows)) {
                if (profile.id == id)
                    co_return std::optional<Profile>(profile);
            }
            co_return std::optional<Profile>();
        }

    private:
        Database &m_database;
        std::optional<QList<Profile>> m_rows;
    };
}

// The reference arguments are used across suspensions and must stay alive until the task ends.
QCoro::Task<> StartupRecovery::run(const AppPath &paths, Preferences &preferences, Database &database, QDateTime now)
{
    // The restore first: rolling it back replaces the database file, which
    // must happen before the first connection opens it.
    RestoreRecovery::recover(paths, preferences);

    const auto stored = std::make_shared<StoredProfiles>(database);
    // The lambda shares ownership of the lookup, because find() is a coroutine that still uses its
    // object after waiting for the database.
    auto settling
        = ProfileExtension::settleInterruptedUpdates(paths, [stored](ProfileId id) { return stored->find(id); });
    co_await std::move(settling);

    const PrivateTemp::Cleared cleared = PrivateTemp::clearLeftovers(paths, now);
    if (cleared.folders + cleared.files > 0)
        appLog(u"removed temporary files left by clients that were killed: "_s + QString::number(cleared.folders)
            + u" folder(s), "_s + QString::number(cleared.files) + u" file(s)"_s);
}
