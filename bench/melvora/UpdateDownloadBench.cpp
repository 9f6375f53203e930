// A 200 MB update over loopback that breaks off at half and resumes with a
// range request, then the SHA-256 of the finished file on its own. Progress
// goes to a counter throttled as the update sheet throttles its redraws.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "TestDownloadServer.h"
#include "melvora/MelvoraUpdateDownload.h"

using namespace Qt::StringLiterals;

namespace
{
    // 209,715,200 bytes, held as a 64-bit value because it also takes part in the byte pattern and
    // throughput arithmetic below.
    constexpr qint64 size = 200LL * 1024 * 1024;

    // Built on the first call and then shared by both cases, so the memory is filled only once per
    // process.
    const QByteArray &content()
    {
        static const QByteArray bytes = [] {
            // Left uninitialized because the loop writes every byte anyway.
            QByteArray data(size, Qt::Uninitialized);
            // Keeps the low eight bits of i * 131 / 8, so bytes 0, 1 and 2 are 0, 16 and 32, and
            // the pattern repeats every 2,048 bytes. The product needs the 64-bit index: in 32
            // bits it would overflow after about 16.4 million bytes.
            for (qint64 i = 0; i < size; ++i)
                data[i] = static_cast<char>((i * 131) >> 3);
            return data;
        }();
        return bytes;
    }

    void BM_Download200MBWithResume(benchmark::State &state)
    {
        // Computed before the loop, which also builds the content, so neither cost enters the
        // timing.
        const QString digest
            = QString::fromLatin1(QCryptographicHash::hash(content(), QCryptographicHash::Sha256).toHex());
        QTemporaryDir dir;
        HttpClient client;
        for (auto _ : state) {
            // A new server and a new download per iteration make each one go through the break and
            // the resume again; the client is kept.
            TestDownloadServer server(content());
            server.queue({ .dropAfter = size / 2 });
            UpdateDownload download(client, { u"127.0.0.1"_s });
            int redraws = 0;
            QElapsedTimer sinceRedraw;
            sinceRedraw.start();
            UpdateDownload::Request request;
            request.expectedSha256 = digest;
            request.targetPath = dir.filePath(u"melvora-update.dmg"_s);
            request.url = server.url().toString();
            request.minLength = 1024 * 1024;
            request.progress = [&](qint64, qint64) {
                // Counts a redraw only when at least 100 ms have passed since the last one, so a
                // download of 2 s gives at most 20, however often progress is reported.
                if (sinceRedraw.elapsed() >= 100) {
                    ++redraws;
                    sinceRedraw.restart();
                }
            };
            bool done = false;
            bool ok = false;
            // run() reports back through the event loop, so the loop below must keep processing
            // events; the captured locals stay alive until done is set.
            QCoro::connect(download.run(request), QCoreApplication::instance(),
                [&](const tl::expected<QString, UpdateDownloadFailure> &result) {
                    ok = result.has_value();
                    done = true;
                });
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!ok)
                state.SkipWithError("download failed");
            // Overwritten each time, so the counter shows the last iteration's redraws, not a sum.
            state.counters["redraws"] = redraws;
        }
        // The rate is taken over the whole iteration, waiting included, so it is lower than the
        // raw transfer speed.
        state.SetBytesProcessed(state.iterations() * size);
    }
    // Includes the one-second wait before the resuming attempt.
    BENCHMARK(BM_Download200MBWithResume)->Unit(benchmark::kMillisecond)->Iterations(2);

    void BM_Sha256Of200MBFile(benchmark::State &state)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"f.bin"_s);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content());
        // Closing writes out what is still buffered, so the hash below covers the whole file.
        file.close();
        for (auto _ : state) {
            // Declared per iteration, so a digest from an earlier pass can never stand in for the
            // current one.
            std::optional<QString> digest;
            bool done = false;
            QCoro::connect(sha256OfFile(path), QCoreApplication::instance(), [&](const std::optional<QString> &result) {
                digest = result;
                done = true;
            });
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            benchmark::DoNotOptimize(digest);
        }
        state.SetBytesProcessed(state.iterations() * size);
    }
    BENCHMARK(BM_Sha256Of200MBFile)->Unit(benchmark::kMillisecond)->Iterations(3);
}
