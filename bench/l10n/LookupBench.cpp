#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace
{

    AppLocalizations loaded(const char *language)
    {
        Messages::resetForTesting();
        return AppLocalizations::load(Locale(QString::fromLatin1(language)));
    }

    void simpleMessage(benchmark::State &state)
    {
        const AppLocalizations l = loaded("en");
        for (auto _ : state)
            benchmark::DoNotOptimize(l.mvNavHome());
    }
    BENCHMARK(simpleMessage);

    void parameterMessage(benchmark::State &state)
    {
        const AppLocalizations l = loaded("en");
        const QString price = u"¥9.90"_s;
        for (auto _ : state)
            benchmark::DoNotOptimize(l.mvBuyNowWith(price));
    }
    BENCHMARK(parameterMessage);

    void pluralMessage(benchmark::State &state)
    {
        const AppLocalizations l = loaded("en");
        for (auto _ : state)
            benchmark::DoNotOptimize(l.minutesAgo(5));
    }
    BENCHMARK(pluralMessage);

    void computedKey(benchmark::State &state)
    {
        loaded("en");
        const QString key = u"action_tun"_s;
        for (auto _ : state)
            benchmark::DoNotOptimize(Messages::lookupComputed(key));
    }
    BENCHMARK(computedKey);

    // A language whose catalog lacks the key: the accessor's English text answers.
    void fallbackToEnglish(benchmark::State &state)
    {
        const AppLocalizations l = loaded("ja");
        for (auto _ : state)
            benchmark::DoNotOptimize(l.mvSubmitRetrying(2, 3));
    }
    BENCHMARK(fallbackToEnglish);

} // namespace

BENCHMARK_MAIN();
