// Benchmark cases timed by their fastest run, and those times kept for ratios against a peer
// printed after the run:
//
//   BENCHMARK(fn)->Repetitions(5)->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);
//   bench::FastestRecorder recorder;
//   benchmark::RunSpecifiedBenchmarks(&recorder);
//   recorder.time["fn/8"] ...
#ifndef BENCH_BENCH_FASTEST_H
#define BENCH_BENCH_FASTEST_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The machine may be shared: each case runs several times and the fastest run counts.
inline double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// Prints like the console reporter and keeps each case's fastest time, in the case's unit, by
// "function/args".
class FastestRecorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> time;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
        time[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace bench

#endif
