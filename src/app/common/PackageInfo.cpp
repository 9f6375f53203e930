/*
 * Splices a version between two fixed texts; the overload without arguments supplies the version
 * held by QCoreApplication.
 */
#include "common/PackageInfo.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

QString packageUserAgent(const QString &version)
{
    return u"美沃 melvora/v"_s + version + u" clash-verge Platform/macos"_s;
}

QString packageUserAgent()
{
    return packageUserAgent(QCoreApplication::applicationVersion());
}
