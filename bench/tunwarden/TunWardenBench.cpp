// ensureCoreSetuid on a 40 MB signed core: open, hash and verify through the
// descriptor, then change owner and mode. Target: well under a second. Needs
// root, like the helper.

#include "CoreSigner.h"
#include "TunWarden.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
    // 41,943,040 bytes of content, counted before signing.
    constexpr std::size_t coreSize = 40u << 20;

    // Owns a temporary tree holding one freshly signed core. The private key is dropped after
    // construction; only the public key is kept for checking.
    struct SignedCoreFixture
    {
        std::string prefix;
        std::string core;
        CoreSignature::PublicKey publicKey {};

        SignedCoreFixture()
        {
            // mkdtemp replaces the X characters in place, so this must be a writable array. It
            // creates the directory with mode 0700, hence the chmod that follows.
            char pattern[] = "/tmp/tunwarden-bench-XXXXXX";
            prefix = ::mkdtemp(pattern);
            ::chmod(prefix.c_str(), 0755);
            const std::string folder = prefix + "/home/alice/.local/share/com.melvora.app";
            std::filesystem::create_directories(folder);
            core = folder + "/TorvaneCore";

            auto key = CoreSigner::generateKey();
            publicKey = *CoreSigner::publicKeyOf(*key);
            std::string content(coreSize, '\0');
            // Fills the content with repeatable, varying bytes: the cast keeps the low eight bits
            // after the shift, so index 0 gives 0 and index 1 gives bit pattern 187.
            for (std::size_t i = 0; i < content.size(); ++i)
                content[i] = static_cast<char>((i * 2654435761u) >> 13);
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before anyone opens it.
            std::ofstream(core, std::ios::binary) << *CoreSigner::sign(content, *key);
        }

        ~SignedCoreFixture() { std::filesystem::remove_all(prefix); }

        // Puts back an owner other than root and a mode without the setuid bit, so each iteration
        // has the change to make again.
        void resetOwner() const
        {
            [[maybe_unused]] const int ignored = ::chown(core.c_str(), 4242, 4242);
            ::chmod(core.c_str(), 0755);
        }
    };

    void BM_EnsureCoreSetuid40MB(benchmark::State &state)
    {
        // Checked before the fixture is built, so a run without root does not pay for signing 40
        // MB.
        if (::geteuid() != 0) {
            state.SkipWithError("needs root");
            return;
        }
        const SignedCoreFixture fixture;
        TunWardenOptions options;
        options.publicKey = fixture.publicKey;
        // Must match the folder layout the fixture creates under its prefix.
        options.homesRoot = fixture.prefix + "/home/";
        const TunWarden warden(std::move(options));
        const PeerCredentials root { ::getpid(), 0, 0 };

        for (auto _ : state) {
            // Keeps the reset out of the measured time.
            state.PauseTiming();
            fixture.resetOwner();
            state.ResumeTiming();
            const SetuidReply reply = warden.ensureCoreSetuid(fixture.core, root);
            if (!reply.ok) {
                state.SkipWithError(reply.message.value_or("failed").c_str());
                break;
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * coreSize));
    }
    BENCHMARK(BM_EnsureCoreSetuid40MB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

    void BM_VerifySignature40MB(benchmark::State &state)
    {
        const SignedCoreFixture fixture;
        // Opened once outside the loop, so only verification is timed; unlike the case above, this
        // one has no root check.
        const int fd = ::open(fixture.core.c_str(), O_RDONLY | O_CLOEXEC);
        for (auto _ : state) {
            benchmark::DoNotOptimize(CoreSignature::verifyDescriptor(fd, fixture.publicKey));
        }
        ::close(fd);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * coreSize));
    }
    BENCHMARK(BM_VerifySignature40MB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

BENCHMARK_MAIN();
