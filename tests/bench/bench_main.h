// The main of the Google Benchmark programs that measure client code: the
// process is set up as the client sets itself up (heap settings) before any
// benchmark runs.
#pragma once

#include <benchmark/benchmark.h>

#include "app/app.h"

#define CQ_CLIENT_BENCHMARK_MAIN()                                       \
    int main(int argc, char** argv) {                                    \
        app_heap_setup();                                                \
        ::benchmark::Initialize(&argc, argv);                            \
        if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        ::benchmark::RunSpecifiedBenchmarks();                           \
        ::benchmark::Shutdown();                                         \
        return 0;                                                        \
    }
