// Restores 10,000 rules with their links into a fresh file, then reads the
// global list back in order.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include "database/Database.h"
#include "database/RulesDao.h"

using namespace Qt::StringLiterals;

namespace
{
    // The write and the ordered read are timed together as one figure. Rules and links are built
    // once beforehand and reused, while each pass opens a database in its own temporary folder and
    // so never meets rows from an earlier pass.
    constexpr int ruleCount = 10'000;

    void restoreAndReadRules(benchmark::State &state)
    {
        QList<Rule> rules;
        QList<ProfileRuleLink> links;
        for (int i = 0; i < ruleCount; ++i) {
            // Ids rise with the list position, from 1,000,000 to 1,009,999, so the check on the
            // first row read can tell whether the order survived.
            const RuleId id(1'000'000 + i);
            rules.append(*Rule::parse(u"DOMAIN-SUFFIX,site%1.example,DIRECT"_s.arg(i), id));
            links.append(ProfileRuleLink { std::nullopt, id, std::nullopt, std::nullopt });
        }
        for (auto _ : state) {
            // Creating and removing the folder happens inside the loop and counts towards the
            // time.
            QTemporaryDir dir;
            Database database(dir.filePath(u"database.sqlite"_s));
            const auto restored = QCoro::waitFor(database.restore({}, {}, rules, links, {}));
            const auto read = QCoro::waitFor(database.rulesDao().queryGlobalAddedRules().get());
            if (!restored || !read || read->size() != ruleCount || read->first().id != RuleId(1'000'000))
                state.SkipWithError("restore or read failed");
        }
        state.SetItemsProcessed(state.iterations() * ruleCount);
    }
}

BENCHMARK(restoreAndReadRules)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
