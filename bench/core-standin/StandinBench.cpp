// The stand-in core's rule handling: parsing rule texts of growing size, and
// routing one connection through a classical rule set and regex rules.

#include "ConfigLoader.h"
#include "ProviderStore.h"
#include "Router.h"
#include "RuleText.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

namespace
{
    /// A logic rule of the given nesting (below the allowed depth) and width.
    QString logicRule(int levels, int width)
    {
        // The conditions are plain DOMAIN-SUFFIX entries in one OR group at the innermost level,
        // so width grows the text without adding depth.
        QStringList conditions;
        for (int i = 0; i < width; ++i)
            conditions.append(QStringLiteral("(DOMAIN-SUFFIX,host%1.test)").arg(i));
        const QString inner = QStringLiteral("OR,(%1)").arg(conditions.join(QLatin1Char(',')));
        // Each level adds one AND prefix in front and one suffix behind, so both repeat counts
        // must be equal for the brackets to close. One level and one condition give
        // AND,((OR,((DOMAIN-SUFFIX,host0.test))),(NETWORK,tcp)),DIRECT.
        return QStringLiteral("AND,((").repeated(levels) + inner + QStringLiteral("),(NETWORK,tcp))").repeated(levels)
            + QStringLiteral(",DIRECT");
    }

    void parseLogicRule(benchmark::State &state)
    {
        // Built once, ahead of the loop, so the time covers parsing and not the joining of the
        // text.
        const QString rule = logicRule(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        for (auto _ : state) {
            auto parsed = RuleText::parse(rule);
            if (!parsed)
                state.SkipWithError(qPrintable(parsed.error()));
            benchmark::DoNotOptimize(parsed);
        }
        // The size counts UTF-16 units. The rule is pure ASCII, so this is its length in
        // characters, half of what the QString holds in memory.
        state.SetBytesProcessed(state.iterations() * rule.size());
    }
    // Nesting levels, conditions side by side.
    BENCHMARK(parseLogicRule)
        ->Args({ 1, 1'000 })
        ->Args({ 1, 10'000 })
        ->Args({ RuleText::kMaxNesting - 1, 10 })
        ->Args({ RuleText::kMaxNesting - 1, 1'000 })
        ->Args({ RuleText::kMaxNesting - 1, 10'000 })
        ->Unit(benchmark::kMicrosecond)
        ->MeasureProcessCPUTime();

    void routeThroughRuleSet(benchmark::State &state)
    {
        const int entries = static_cast<int>(state.range(0));
        QByteArray yaml = "rule-providers:\n  set:\n    type: inline\n    behavior: classical\n    payload:\n";
        for (int i = 0; i < entries; ++i) {
            const QByteArray n = QByteArray::number(i);
            // Odd entries are logic rules and even ones regexes, so 100 entries give 50 of each.
            // The regex stands in double quotes, where YAML reads two backslashes as one: entry 2
            // arrives as ^r2\.test$.
            if (i % 2)
                yaml += "      - \"AND,((DOMAIN-SUFFIX,s" + n + ".test),(NETWORK,tcp))\"\n";
            else
                yaml += "      - \"DOMAIN-REGEX,^r" + n + "\\\\.test$\"\n";
        }
        // These rules are unquoted YAML, so a single backslash reaches the regex as it is. MATCH
        // comes last to catch the request once the set has been tried.
        yaml += "rules:\n  - DOMAIN-REGEX,^ads[0-9]+\\.test$,REJECT\n  - DOMAIN-WILDCARD,*.cdn.test,DIRECT\n"
                "  - RULE-SET,set,REJECT\n  - MATCH,DIRECT\n";
        const auto config = ConfigLoader::parse(yaml, QDir::tempPath(), QStringLiteral("bench"));
        if (!config) {
            state.SkipWithError(qPrintable(config.error()));
            return;
        }
        ProviderStore providers;
        (void)providers.reset(*config, QDir::tempPath());
        // The providers are filled before the router is built on them, and both stay outside the
        // timed loop.
        const Router router(*config, providers);
        ConnectionRequest request;
        request.host = QStringLiteral("nowhere.example"); // matches nothing: every entry is tried
        request.port = 443;
        for (auto _ : state)
            benchmark::DoNotOptimize(router.route(request));
        // An item is one routed connection, whatever the number of entries in the set.
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(routeThroughRuleSet)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
}
