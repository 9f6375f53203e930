// The macOS command-line tools the client runs, as one multi-call stand-in
// for development and tests on other platforms. Started under a tool's name
// (through a link), it answers from a JSON model of a Mac named by
// MELVORA_MACOS_STANDIN_STATE and writes changes back to it. It never reads or
// changes this machine's own network, processes or files.
//
//   macos-tools-standin --link <dir>   creates the tool links and the marker
//                                       file that the client's runner accepts

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include "MacToolsModel.h"

using namespace Qt::StringLiterals;

namespace
{
    void write(FILE *stream, const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
        std::fflush(stream);
    }

    int makeLinks(const QString &self, const QString &dir)
    {
        if (!QDir().mkpath(dir)) {
            write(stderr, u"cannot create "_s + dir + u'\n');
            return 1;
        }
        for (const QString &tool : MacToolsModel::toolNames()) {
            const QString link = QDir(dir).filePath(tool);
            QFile::remove(link);
            if (!QFile::link(self, link)) {
                write(stderr, u"cannot link "_s + link + u'\n');
                return 1;
            }
        }
        QFile marker(QDir(dir).filePath(MacToolsModel::markerFileName()));
        if (!marker.open(QIODevice::WriteOnly)) {
            write(stderr, u"cannot write the marker file\n"_s);
            return 1;
        }
        marker.write("macOS tool stand-in links; never this machine's own tools\n");
        return 0;
    }

    // Several tools may run at once (the client reads three proxy kinds in
    // parallel); the lock keeps each read-change-write whole.
    class StateLock
    {
    public:
        explicit StateLock(const QString &statePath)
            : m_fd(::open(QFile::encodeName(statePath + u".lock"_s).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600))
        {
            if (m_fd >= 0)
                ::flock(m_fd, LOCK_EX);
        }
        ~StateLock() { release(); }
        StateLock(const StateLock &) = delete;
        StateLock &operator=(const StateLock &) = delete;

        void release()
        {
            if (m_fd >= 0) {
                ::flock(m_fd, LOCK_UN);
                ::close(m_fd);
                m_fd = -1;
            }
        }

    private:
        int m_fd;
    };
}

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const QString tool = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();

    if (!MacToolsModel::toolNames().contains(tool)) {
        if (args.size() == 2 && args.first() == u"--link"_s) {
            const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
            return makeLinks(QFileInfo(self).canonicalFilePath(), args.at(1));
        }
        write(stderr, u"usage: macos-tools-standin --link <dir>, or run it under a tool's name\n"_s);
        return 2;
    }

    const QString statePath = qEnvironmentVariable("MELVORA_MACOS_STANDIN_STATE");
    if (statePath.isEmpty()) {
        write(stderr, tool + u": MELVORA_MACOS_STANDIN_STATE names no model\n"_s);
        return 70;
    }

    StateLock lock(statePath);
    Json state = Json::object();
    if (QFile file(statePath); file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        state = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (state.is_discarded() || !state.is_object()) {
            write(stderr, tool + u": the model in "_s + statePath + u" is not a JSON object\n"_s);
            return 70;
        }
    }

    MacToolsModel model(std::move(state));
    const ToolRun result = model.run(tool, args);

    QSaveFile out(statePath);
    const std::string text = model.state().dump(2);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), static_cast<qint64>(text.size())) < 0
        || !out.commit()) {
        write(stderr, tool + u": cannot write the model\n"_s);
        return 70;
    }
    lock.release();

    if (result.special == ToolRun::Special::hang) {
        // Tests find and end a hanging tool through this file.
        if (QFile pids(statePath + u".hanging"_s); pids.open(QIODevice::Append))
            pids.write(QByteArray::number(static_cast<qint64>(::getpid())) + '\n');
        for (int i = 0; i < 600; ++i)
            ::sleep(1);
        return 1;
    }
    if (result.special == ToolRun::Special::noStart) {
        write(stderr, result.standardError + u'\n');
        return 127;
    }
    write(stdout, result.standardOutput);
    write(stderr,
        result.standardError.isEmpty() || result.standardError.endsWith(u'\n') ? result.standardError
                                                                               : result.standardError + u'\n');
    return result.exitCode;
}
