#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Benchmarks that need an event loop but no windows.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
