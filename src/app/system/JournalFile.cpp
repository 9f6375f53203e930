/*
 * Keeps one JSON object in a file between runs and sends trouble to the log. A load gives back the
 * object or nothing; content that does not parse to an object is first moved out of the way, so
 * that a later load does not meet it again. A save writes the object, or deletes the file when the
 * document is null. An empty path makes a load find nothing and a save succeed without touching
 * the disk.
 */
#include "system/JournalFile.h"

#include <QDateTime>
#include <QFile>

#include "common/CommonPrint.h"
#include "common/FileExt.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

std::optional<Json> JournalFile::load(const QString &path, CommonPrint &print, const QString &what)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    // A file that exists but cannot be opened stays where it is: its content was never seen, so it
    // is not judged corrupt.
    if (!file.open(QIODevice::ReadOnly)) {
        print.log(what + u" journal cannot be read: "_s + file.errorString(), LogLevel::warning);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // With exceptions turned off, a syntax error yields a discarded value instead of a throw. An
    // empty file ends the same way, while a valid array such as [1] parses but fails the object
    // test.
    Json document = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        setAside(path, print, what);
        return std::nullopt;
    }
    return document;
}

void JournalFile::setAside(const QString &path, CommonPrint &print, const QString &what)
{
    // QFile::rename does not overwrite an existing file, so the time in the name keeps copies set
    // aside earlier from blocking this one.
    const QString aside = path + u".corrupt-"_s + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (QFile::rename(path, aside)) {
        print.log(what + u" journal is unreadable and was set aside as "_s + aside, LogLevel::warning);
        return;
    }
    print.log(what + u" journal is unreadable and could not be set aside; removing it"_s, LogLevel::warning);
    QFile::remove(path);
}

bool JournalFile::save(const QString &path, const Json &document, CommonPrint &print, const QString &what)
{
    if (path.isEmpty())
        return true;
    if (document.is_null()) {
        if (const auto removed = FileExt::safeDelete(path); !removed) {
            print.log(what + u" journal cannot be removed: "_s + removed.error().message, LogLevel::warning);
            return false;
        }
        return true;
    }
    const std::string text = document.dump();
    if (const auto written = FileExt::writePrivate(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
        !written) {
        print.log(what + u" journal cannot be written: "_s + written.error().message, LogLevel::warning);
        return false;
    }
    return true;
}
