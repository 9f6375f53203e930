/*
 * Remembers the newest recorded tag and signals only when a non-empty tag differs from the one
 * already held.
 */
#include "network/MelvoraUpdateVersion.h"

MelvoraUpdateVersion::MelvoraUpdateVersion(QObject *parent)
    : QObject(parent)
{
}

std::optional<QString> MelvoraUpdateVersion::state() const
{
    return m_state;
}

void MelvoraUpdateVersion::setState(const QString &tag)
{
    if (tag.isEmpty() || m_state == tag)
        return;
    m_state = tag;
    Q_EMIT stateChanged(tag);
}
