/*
 * Turns launching at login on and off by writing or removing one desktop entry, and builds the
 * texts of the client's desktop entries. The file on disk is the only record of the state:
 * isEnable reads it afresh each time, and updateStatus acts only when the answer differs from what
 * is wanted. Enabling passes the generated text to DesktopEntries::writeIfChanged, and both entry
 * texts get their program path through quoteExec.
 */
#include "manager/AutoLaunch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

AutoLaunch::AutoLaunch(QString autostartDirectory, QString executable)
    : m_directory(std::move(autostartDirectory))
    , m_executable(std::move(executable))
{
}

QString AutoLaunch::defaultAutostartDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart"_s;
}

QString AutoLaunch::entryPath() const
{
    return m_directory + u'/' + QString::fromUtf16(DesktopEntries::fileName);
}

QString AutoLaunch::entryText() const
{
    return u"[Desktop Entry]\nType=Application\nName=Melvora\nExec="_s + DesktopEntries::quoteExec(m_executable)
        + u"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n"_s;
}

bool AutoLaunch::isEnable() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An entry the user switched off in the desktop's settings counts as off.
    const QString text = QString::fromUtf8(file.readAll());
    // The leading newline ties each key to the start of a line, so "#Hidden=true" does not match.
    // A missing or unreadable file has already counted as off.
    return !text.contains(u"\nHidden=true"_s) && !text.contains(u"\nX-GNOME-Autostart-enabled=false"_s);
}

tl::expected<void, QString> AutoLaunch::enable()
{
    // An entry that was switched off differs from the generated text, so it is replaced and counts
    // as on again.
    return DesktopEntries::writeIfChanged(entryPath(), entryText());
}

tl::expected<void, QString> AutoLaunch::disable()
{
    QFile file(entryPath());
    // A file that is already gone is a success.
    if (file.exists() && !file.remove())
        return tl::unexpected(u"cannot remove "_s + entryPath() + u": "_s + file.errorString());
    return {};
}

tl::expected<void, QString> AutoLaunch::updateStatus(bool wanted)
{
    // Compares on and off only: an entry that is already on is not rewritten, and one switched off
    // but still present is not removed.
    if (isEnable() == wanted)
        return {};
    return wanted ? enable() : disable();
}

QString DesktopEntries::quoteExec(const QString &path)
{
    // Inside quotes the Exec key reserves these four; the backslash is then
    // escaped once more as a desktop-entry string.
    QString quoted;
    for (const QChar c : path) {
        // One backslash becomes four: reading the string halves them to two, and the Exec quoting
        // halves those to one.
        if (c == u'\\')
            quoted += u"\\\\\\\\"_s;
        else if (c == u'"' || c == u'`' || c == u'$')
            quoted += u"\\\\"_s + c;
        else if (c == u'%')
            quoted += u"%%"_s;
        else
            quoted += c;
    }
    return u'"' + quoted + u'"';
}

QString DesktopEntries::schemeHandlerText(const QString &executable)
{
    // The %u stays outside quoteExec, which would double its percent sign; the desktop puts the
    // link there.
    return u"[Desktop Entry]\nType=Application\nName=Melvora\nExec="_s + quoteExec(executable)
        + u" %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/morvix;x-scheme-handler/melvora;\n"_s;
}

tl::expected<void, QString> DesktopEntries::writeIfChanged(const QString &path, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return {};
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return tl::unexpected(u"cannot create the folder of "_s + path);
    // QSaveFile replaces the target only on commit, so a failed write leaves the old entry intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return tl::unexpected(u"cannot write "_s + path + u": "_s + file.errorString());
    return {};
}
