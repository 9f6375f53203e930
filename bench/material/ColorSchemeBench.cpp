/*
 * Times the generation of complete colour schemes from the default seed, one case per scheme
 * variant. Every case runs the same function, and BENCHMARK_CAPTURE binds the variant to it as an
 * extra argument and adds its name to the case name. Nothing is shared between cases, so they can
 * be filtered or run in any order.
 */
#include "color/ColorScheme.h"

#include <benchmark/benchmark.h>

using namespace material;

// One light and one dark scheme, as a theme switch needs both.
static void generateSchemeBench(benchmark::State &state, SchemeVariant variant)
{
    for (auto _ : state) {
        // Both results go through DoNotOptimize so neither call can be removed; a reported time is
        // therefore the cost of the pair, not of one scheme.
        benchmark::DoNotOptimize(generateScheme(defaultSeed, variant, Brightness::light));
        benchmark::DoNotOptimize(generateScheme(defaultSeed, variant, Brightness::dark));
    }
}
BENCHMARK_CAPTURE(generateSchemeBench, tonalSpot, SchemeVariant::tonalSpot)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(generateSchemeBench, fidelity, SchemeVariant::fidelity)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(generateSchemeBench, monochrome, SchemeVariant::monochrome)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(generateSchemeBench, neutral, SchemeVariant::neutral)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(generateSchemeBench, vibrant, SchemeVariant::vibrant)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(generateSchemeBench, expressive, SchemeVariant::expressive)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(generateSchemeBench, content, SchemeVariant::content)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(generateSchemeBench, rainbow, SchemeVariant::rainbow)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(generateSchemeBench, fruitSalad, SchemeVariant::fruitSalad)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

BENCHMARK_MAIN();
