#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"
#include "l10n/generated/AppCatalogs.h"

#include <vector>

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
    BENCHMARK(simpleMessage)->MeasureProcessCPUTime();

    void parameterMessage(benchmark::State &state)
    {
        const AppLocalizations l = loaded("en");
        const QString price = u"¥9.90"_s;
        for (auto _ : state)
            benchmark::DoNotOptimize(l.mvBuyNowWith(price));
    }
    BENCHMARK(parameterMessage)->MeasureProcessCPUTime();

    void pluralMessage(benchmark::State &state)
    {
        const AppLocalizations l = loaded("en");
        for (auto _ : state)
            benchmark::DoNotOptimize(l.minutesAgo(5));
    }
    BENCHMARK(pluralMessage)->MeasureProcessCPUTime();

    void computedKey(benchmark::State &state)
    {
        loaded("en");
        const QString key = u"action_tun"_s;
        for (auto _ : state)
            benchmark::DoNotOptimize(Messages::lookupComputed(key));
    }
    BENCHMARK(computedKey)->MeasureProcessCPUTime();

    // A language whose catalog lacks the key: the accessor's English text answers.
    void fallbackToEnglish(benchmark::State &state)
    {
        const AppLocalizations l = loaded("ja");
        for (auto _ : state)
            benchmark::DoNotOptimize(l.mvSubmitRetrying(2, 3));
    }
    BENCHMARK(fallbackToEnglish)->MeasureProcessCPUTime();

    // Builds every compiled-in catalog from its rows, as the first use of each
    // language does. Target: under 50 ms for all of them.
    void loadAllCatalogs(benchmark::State &state)
    {
        const std::pair<QString, std::span<const MessageRow>> catalogs[] = {
            { u"en"_s, AppCatalogs::rows_en() },
            { u"ja"_s, AppCatalogs::rows_ja() },
            { u"ru"_s, AppCatalogs::rows_ru() },
            { u"zh_CN"_s, AppCatalogs::rows_zh_CN() },
            { u"zh_Hant"_s, AppCatalogs::rows_zh_Hant() },
        };
        qsizetype keys = 0;
        for (auto _ : state) {
            for (const auto &[name, rows] : catalogs) {
                const MessageLookup lookup(name, rows);
                keys += lookup.size();
            }
        }
        benchmark::DoNotOptimize(keys);
    }
    BENCHMARK(loadAllCatalogs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

    // A million lookups by key in a translated language, cycling through every
    // constant message. Target: under 0.5 s.
    void millionLookups(benchmark::State &state)
    {
        Messages::resetForTesting();
        AppLocalizations::load(Locale(u"zh"_s, {}, u"CN"_s));
        // Constant messages only: a message with parameters adds the cost of its text, not of the lookup.
        std::vector<QString> keys;
        for (const QString &key : AppCatalogs::catalog_en().keys()) {
            if (!AppCatalogs::catalog_en().find(key)->function)
                keys.push_back(key);
        }
        const QString fallback = u"fallback"_s;
        for (auto _ : state) {
            for (std::size_t i = 0; i < 1'000'000; ++i)
                benchmark::DoNotOptimize(Messages::lookup(fallback, keys[i % keys.size()]));
        }
    }
    BENCHMARK(millionLookups)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
