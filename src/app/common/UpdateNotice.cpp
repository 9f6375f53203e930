/*
 * Holds the last announced version; empty and repeated tags are ignored, so versionChanged signals
 * real changes only.
 */
#include "common/UpdateNotice.h"

UpdateNotice::UpdateNotice(QObject *parent)
    : QObject(parent)
{
}

std::optional<QString> UpdateNotice::version() const
{
    return m_version;
}

void UpdateNotice::setVersion(const QString &tag)
{
    if (tag.isEmpty() || m_version == tag)
        return;
    m_version = tag;
    Q_EMIT versionChanged(tag);
}
