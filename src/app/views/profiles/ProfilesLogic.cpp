/*
 * Sorts profiles by origin and turns labels into file names.
 */
#include "views/profiles/ProfilesLogic.h"

using namespace Qt::StringLiterals;

ProfileKind ProfilesLogic::kindOf(const Profile &profile)
{
    return profile.url.isEmpty() ? ProfileKind::file : ProfileKind::url;
}

// One pass turns "..." into "..", so dots are replaced until no pair is left; a label of just dots
// ends as "." and gets the fallback.
QString ProfilesLogic::exportFileName(const QString &label, const QString &fallback)
{
    QString name = label;
    name.remove(QChar(u'\0'));
    name.replace(u'/', u'_');
    name.replace(u'\\', u'_');
    // A run of dots could name a parent folder.
    while (name.contains(u".."_s))
        name.replace(u".."_s, u"."_s);
    name = name.trimmed();
    if (name.isEmpty() || name == u"."_s)
        return fallback;
    return name;
}
