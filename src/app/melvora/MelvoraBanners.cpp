/*
 * Decides whether a banner is due and remembers which ones were dismissed. The constructor's
 * load() and later add() calls both feed m_ids, while a put-off update tag stays in memory and is
 * not written.
 */
#include "melvora/MelvoraBanners.h"

#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

bool melvoraBannerActiveAt(const MelvoraBanner &banner, qint64 nowMs)
{
    // With "until" 100, 99999 ms divides down to 99 and still shows; 100000 ms gives 100 and does
    // not.
    if (!banner.until)
        return true;
    // Whole seconds, so the banner is gone at the "until" second itself.
    return nowMs / 1000 < *banner.until;
}

MelvoraBannerDismissals::MelvoraBannerDismissals(Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    load();
}

void MelvoraBannerDismissals::load()
{
    const std::optional<QStringList> stored = m_preferences.getStringList(QString::fromLatin1(preferenceKey));
    if (!stored || stored->isEmpty())
        return;
    // Stored ids go first; an id dismissed meanwhile keeps its place after them.
    QStringList merged;
    for (const QString &id : *stored)
        if (!merged.contains(id))
            merged.append(id);
    for (const QString &id : std::as_const(m_ids))
        if (!merged.contains(id))
            merged.append(id);
    if (merged == m_ids)
        return;
    m_ids = merged;
    Q_EMIT changed();
}

void MelvoraBannerDismissals::add(const QString &id)
{
    if (id.isEmpty())
        return;
    if (!m_ids.contains(id))
        m_ids.append(id);
    Q_EMIT changed();
    // The cut applies to the stored copy; m_ids keeps every id for this run. With 21 ids, mid(1)
    // leaves out the oldest.
    const QStringList stored = m_ids.size() > storedLimit ? m_ids.mid(m_ids.size() - storedLimit) : m_ids;
    QCoro::connect(m_preferences.setStringList(QString::fromLatin1(preferenceKey), stored), this, [](bool) {});
}

void MelvoraBannerDismissals::dismissUpdate(const QString &tag)
{
    if (m_updateTag == tag)
        return;
    m_updateTag = tag;
    Q_EMIT changed();
}
