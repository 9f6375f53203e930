// What hostile answers and pictures cost the client: a WebDAV server that
// answers with 1 GiB or trickles a byte a second, twenty icons of one
// 4096 × 4096 picture, and a payment method with a 2.8 MB inline SVG. Each
// benchmark reports its wall time, the longest stall of the event loop and
// the peak resident memory while it ran; run one at a time
// (--benchmark_filter) for the peak to be its own.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "network/DAVClient.h"
#include "network/FileCache.h"
#include "platform/AppPath.h"
#include "views/melvora/MelvoraPayIcons.h"
#include "widgets/TargetIcon.h"
#if __has_include("widgets/IconImages.h")
#include "widgets/IconImages.h"
#define HOSTILE_BENCH_HAS_DECODER 1
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Peak resident memory since the last reset, in MiB.
    void resetPeak()
    {
        QFile clear(u"/proc/self/clear_refs"_s);
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }

    double peakMiB()
    {
        QFile status(u"/proc/self/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        return -1;
    }

    /// The longest time the event loop went without turning.
    class StallWatch
    {
    public:
        StallWatch()
        {
            m_since.start();
            QObject::connect(
                &m_tick, &QTimer::timeout, &m_tick, [this] { m_longest = std::max(m_longest, m_since.restart()); });
            m_tick.start(2);
        }
        [[nodiscard]] qint64 longestMs() const { return std::max(m_longest, m_since.elapsed()); }

    private:
        QTimer m_tick;
        QElapsedTimer m_since;
        qint64 m_longest = 0;
    };

    /// Turns the event loop until `done` or `limit`; whether it was done.
    bool turnUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > limit.count())
                return false;
            // Sleeps until something happens (the stall watch ticks every 2 ms).
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    /// A WebDAV server of one kind of hostility: every answer to `method` is
    /// `bodyBytes` of zeros announced with their length, sent as fast as the
    /// client reads or one byte per `every`; any other method gets 201.
    class HostileDavServer
    {
    public:
        HostileDavServer(QByteArray method, qint64 bodyBytes, std::chrono::milliseconds every = 0ms)
            : m_method(std::move(method))
            , m_bodyBytes(bodyBytes)
            , m_every(every)
        {
            m_server.listen(QHostAddress::LocalHost, 0);
            QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
                while (QTcpSocket *socket = m_server.nextPendingConnection())
                    serve(socket);
            });
        }

        [[nodiscard]] QString base() const { return u"http://127.0.0.1:%1/dav"_s.arg(m_server.serverPort()); }
        [[nodiscard]] qint64 sent() const { return m_sent; }

    private:
        void serve(QTcpSocket *socket)
        {
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                *head += socket->readAll();
                if (!head->contains("\r\n\r\n") || head->isEmpty())
                    return;
                const QByteArray method = head->left(head->indexOf(' '));
                head->clear();
                if (method != m_method) {
                    socket->write("HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                    return;
                }
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_bodyBytes)
                    + "\r\nConnection: close\r\n\r\n");
                send(socket);
            });
        }

        void send(QTcpSocket *socket)
        {
            auto left = std::make_shared<qint64>(m_bodyBytes);
            const QPointer<QTcpSocket> alive(socket);
            if (m_every.count() > 0) {
                auto *timer = new QTimer(socket);
                QObject::connect(timer, &QTimer::timeout, socket, [this, socket, left] {
                    if (*left <= 0)
                        return;
                    socket->write("t", 1);
                    --*left;
                    ++m_sent;
                });
                timer->start(m_every);
                return;
            }
            const QByteArray chunk(256 * 1024, '\0');
            auto topUp = [this, alive, left, chunk] {
                while (alive && alive->state() == QAbstractSocket::ConnectedState && *left > 0
                    && alive->bytesToWrite() < 1024 * 1024) {
                    const qint64 piece = std::min<qint64>(*left, chunk.size());
                    alive->write(chunk.constData(), piece);
                    *left -= piece;
                    m_sent += piece;
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
            topUp();
        }

        QTcpServer m_server;
        QByteArray m_method;
        qint64 m_bodyBytes;
        std::chrono::milliseconds m_every;
        qint64 m_sent = 0;
    };

    struct DavRig
    {
        QTemporaryDir root;
        AppPath paths { AppPath::Locations { root.filePath(u"home"_s), root.filePath(u"downloads"_s),
            root.filePath(u"tmp"_s), root.filePath(u"bundle"_s) } };

        DAVProps props(const QString &base) const
        {
            DAVProps result;
            result.uri = base;
            result.user = u"melvora"_s;
            result.password = u"secret"_s;
            return result;
        }
    };

    template <typename T> std::optional<T> awaitBench(QCoro::Task<T> task, std::chrono::milliseconds limit)
    {
        std::optional<T> result;
        QCoro::connect(std::move(task), QCoreApplication::instance(), [&result](const T &value) { result = value; });
        turnUntil([&result] { return result.has_value(); }, limit);
        return result;
    }

    void report(benchmark::State &state, qint64 elapsedMs, const StallWatch &stalls, bool ended)
    {
        state.counters["wall_ms"] = double(elapsedMs);
        state.counters["longest_stall_ms"] = double(stalls.longestMs());
        state.counters["peak_rss_MiB"] = peakMiB();
        state.counters["ended"] = ended ? 1 : 0;
    }

    /// Runs `call` on a client of `server` and reports it.
    template <typename T>
    std::optional<T> measureDav(benchmark::State &state, const HostileDavServer &server, DavRig &rig,
        const std::function<QCoro::Task<T>(DAVClient &)> &call, std::chrono::milliseconds limit)
    {
        DAVClient client(rig.props(server.base()), rig.paths);
        resetPeak();
        StallWatch stalls;
        QElapsedTimer clock;
        clock.start();
        auto result = awaitBench(call(client), limit);
        report(state, clock.elapsed(), stalls, result.has_value());
        state.counters["server_sent_MiB"] = double(server.sent()) / (1 << 20);
        return result;
    }

    // OPTIONS answered with 1 GiB: held whole, or cut off at the answer cap.
    void BM_DavPingAnsweredWith1GiB(benchmark::State &state)
    {
        for (auto _ : state) {
            HostileDavServer server("OPTIONS", qint64(1) << 30);
            DavRig rig;
            const std::function<QCoro::Task<bool>(DAVClient &)> ping = [](DAVClient &client) { return client.ping(); };
            const auto answered = measureDav(state, server, rig, ping, 120s);
            state.counters["ping"] = answered && *answered ? 1 : 0;
        }
    }
    BENCHMARK(BM_DavPingAnsweredWith1GiB)->Unit(benchmark::kMillisecond)->Iterations(1);

    using DavOutcome = tl::expected<void, HttpError>;

    // A 1 GiB archive to restore: written whole, or refused past the size a
    // backup can have.
    void BM_DavRestoreOf1GiB(benchmark::State &state)
    {
        for (auto _ : state) {
            HostileDavServer server("GET", qint64(1) << 30);
            DavRig rig;
            const std::function<QCoro::Task<DavOutcome>(DAVClient &)> restore
                = [](DAVClient &client) { return client.restore(); };
            const auto restored = measureDav(state, server, rig, restore, 300s);
            state.counters["restored"] = restored && restored->has_value() ? 1 : 0;
            state.counters["kept_MiB"] = double(QFileInfo(rig.paths.backupFilePath()).size()) / (1 << 20);
        }
    }
    BENCHMARK(BM_DavRestoreOf1GiB)->Unit(benchmark::kMillisecond)->Iterations(1);

    // A folder answer trickled one byte a second: open for as long as the
    // server likes (the benchmark gives up after 75 s), or ended at the
    // whole exchange's deadline.
    void BM_DavAnswerTrickledAByteASecond(benchmark::State &state)
    {
        for (auto _ : state) {
            HostileDavServer server("MKCOL", 100000, 1s);
            DavRig rig;
            const QString archive = rig.root.filePath(u"archive.zip"_s);
            QFile file(archive);
            file.open(QIODevice::WriteOnly);
            file.write("PK\x03\x04 archive");
            file.close();
            const std::function<QCoro::Task<DavOutcome>(DAVClient &)> backup
                = [archive](DAVClient &client) { return client.backup(archive); };
            const auto done = measureDav(state, server, rig, backup, 75s);
            state.counters["backed_up"] = done && done->has_value() ? 1 : 0;
        }
    }
    BENCHMARK(BM_DavAnswerTrickledAByteASecond)->Unit(benchmark::kMillisecond)->Iterations(1);

    /// Every icon comes from one file of the cache.
    class BenchIconSource final : public IIconImageSource
    {
    public:
        explicit BenchIconSource(QString file)
            : m_file(std::move(file))
        {
        }
        void fileStream(const QUrl &url, const QObject *context, std::function<void(const CachedFile &)> onFile,
            std::function<void()>) override
        {
            QTimer::singleShot(0, context, [this, url, onFile] { onFile(CachedFile { m_file, url.toString(), {} }); });
        }
        void recordIcon(const QString &) override { }
#ifdef HOSTILE_BENCH_HAS_DECODER
        IconDecoder &decoder() override
        {
            return m_decoder;
        }
#endif

    private:
        QString m_file;
#ifdef HOSTILE_BENCH_HAS_DECODER
        IconDecoder m_decoder;
#endif
    };

    // A 4096 × 4096 PNG of about 65 KB, passed by the cache's byte cap.
    QString writeLargeIcon(const QTemporaryDir &dir)
    {
        QImage image(4096, 4096, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        for (int i = 0; i < 4096; i += 64)
            painter.fillRect(i, 0, 8, 4096, QColor(200, 0, 0));
        painter.end();
        const QString path = dir.filePath(u"large.png"_s);
        image.save(path, "PNG");
        return path;
    }

    bool showsRed(QWidget *icon)
    {
        const QImage shot = icon->grab().toImage();
        const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        return centre.red() > 150 && centre.green() < 60 && centre.blue() < 60;
    }

    // Twenty icons of one 4096 × 4096 picture, from creation until every
    // one shows it.
    void BM_TwentyIconsOfOneLargePicture(benchmark::State &state)
    {
        QTemporaryDir dir;
        const QString file = writeLargeIcon(dir);
        state.counters["file_KB"] = double(QFileInfo(file).size()) / 1024;
        for (auto _ : state) {
            BenchIconSource source(file);
            QWidget window;
            auto *column = new QVBoxLayout(&window);
            window.show();
            resetPeak();
            StallWatch stalls;
            QElapsedTimer clock;
            clock.start();
            QList<CommonTargetIcon *> icons;
            for (int i = 0; i < 20; ++i) {
                icons.append(new CommonTargetIcon(&source, u"https://icons.example/large.png"_s, 24));
                column->addWidget(icons.last());
            }
            const bool shown = turnUntil(
                [&icons] {
                    return std::all_of(icons.cbegin(), icons.cend(), [](QWidget *icon) { return showsRed(icon); });
                },
                120s);
            report(state, clock.elapsed(), stalls, shown);
        }
    }
    BENCHMARK(BM_TwentyIconsOfOneLargePicture)->Unit(benchmark::kMillisecond)->Iterations(1);

    // About 2.8 MB of SVG: 40,000 small rectangles.
    QByteArray largeSvg()
    {
        QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">)";
        for (int i = 0; i < 40000; ++i) {
            svg += R"(<rect x=")" + QByteArray::number(i % 47) + R"(" y=")" + QByteArray::number((i / 47) % 47)
                + R"(" width="1.5" height="1.5" fill="#635bff" opacity="0.5"/>)";
        }
        return svg + "</svg>";
    }

    // A payment method whose icon is a 2.8 MB inline SVG: the time to build
    // the tile (on the event loop), until the picture shows, and per paint.
    void BM_PayIconWithLargeInlineSvg(benchmark::State &state)
    {
        const QByteArray svg = largeSvg();
        state.counters["svg_MB"] = double(svg.size()) / 1e6;
        const QString url = u"data:image/svg+xml;base64,"_s + QString::fromLatin1(svg.toBase64());
        for (auto _ : state) {
            QWidget window;
            window.show();
            resetPeak();
            StallWatch stalls;
            QElapsedTimer clock;
            clock.start();
            auto *leading = new MelvoraPayLeading(u"Bank"_s, url, {}, &window);
            const qint64 buildMs = clock.elapsed();
            leading->show();
            const bool shown
                = turnUntil([leading] { return leading->kind() == MelvoraPayLeadingKind::inlineSvg; }, 60s);
            const qint64 shownMs = clock.elapsed();
            QElapsedTimer painting;
            painting.start();
            constexpr int paints = 10;
            // Painted into a picture: an off-screen window may not be exposed yet.
            for (int i = 0; i < paints; ++i)
                leading->grab();
            state.counters["build_ms"] = double(buildMs);
            state.counters["shown_ms"] = double(shownMs);
            state.counters["per_paint_ms"] = double(painting.elapsed()) / paints;
            report(state, clock.elapsed(), stalls, shown);
        }
    }
    BENCHMARK(BM_PayIconWithLargeInlineSvg)->Unit(benchmark::kMillisecond)->Iterations(1);
}
