/*
 * Holds the shown avatar id in memory and mirrors it to one preference key. load() brings the
 * stored id in, and select() takes a new one; both pass through setId(), which signals a real
 * change. m_chosen, set by select(), keeps a slower load() from replacing the user's pick.
 */
#include "melvora/MelvoraAvatar.h"

#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

const QStringList &MelvoraAvatarNotifier::ids()
{
    static const QStringList ids = [] {
        QStringList list;
        for (int i = 1; i <= 12; ++i)
            list.append(u"anime_%1"_s.arg(i, 2, 10, QChar(u'0')));
        return list;
    }();
    return ids;
}

std::optional<QString> MelvoraAvatarNotifier::migratedLegacyId(const QString &stored)
{
    // "a3" gives '3' - '1' = 2, so the third id, "anime_03". The '1' to '8' test keeps the index
    // within 0 to 7, inside the list.
    if (stored.size() != 2 || stored.at(0) != u'a' || stored.at(1) < u'1' || stored.at(1) > u'8')
        return std::nullopt;
    return ids().at(stored.at(1).unicode() - u'1');
}

QString MelvoraAvatarNotifier::assetPath(const QString &id)
{
    return u"assets/images/avatar/"_s + id + u".webp"_s;
}

MelvoraAvatarNotifier::MelvoraAvatarNotifier(Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
}

QCoro::Task<> MelvoraAvatarNotifier::load()
{
    std::optional<QString> stored = m_preferences.getString(QString::fromLatin1(preferenceKey));
    if (stored) {
        if (const auto migrated = migratedLegacyId(*stored)) {
            stored = migrated;
            auto writing = m_preferences.setString(QString::fromLatin1(preferenceKey), *migrated);
            const bool written = co_await std::move(writing);
            Q_UNUSED(written);
        }
    }
    // A choice the user made while this ran wins over the stored one.
    if (stored && ids().contains(*stored) && !m_chosen)
        setId(*stored);
}

QCoro::Task<> MelvoraAvatarNotifier::select(QString id)
{
    if (!ids().contains(id))
        co_return;
    // Set before the write is awaited, so a load() suspended in its own write sees it on resuming.
    m_chosen = true;
    setId(id);
    auto writing = m_preferences.setString(QString::fromLatin1(preferenceKey), id);
    const bool written = co_await std::move(writing);
    Q_UNUSED(written); // the choice shows even when it could not be stored
}

void MelvoraAvatarNotifier::setId(const QString &id)
{
    if (id == m_id)
        return;
    m_id = id;
    Q_EMIT idChanged(m_id);
}
