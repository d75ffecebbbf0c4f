#pragma once

// A console reporter that also keeps each run's time per iteration, so that a benchmark program
// can print, after its runs, how each subject compares with the baseline that ran beside it in
// the same process. A program's main() hands its comparisons to RunWithRatios:
//
//     return RunWithRatios(argc, argv, [](const RatioReporter& reporter) {
//         reporter.PrintRatio("Subject/favorites:300", "Baseline/favorites:300");
//     });

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmoro::bench {

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds; // by run name; repeated runs keep their mean
    bool cpuTime = false; // compare CPU time, steadier than wall time on a shared machine

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (run.run_type != Run::RT_Iteration && !mean)
                continue;
            nanoseconds[run.run_name.str()] = (cpuTime ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime()) *
                benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // "subject X beside baseline Y: Z times faster" (or slower), when both ran.
    void PrintRatio(const std::string& subject, const std::string& baseline) const
    {
        auto s = nanoseconds.find(subject), b = nanoseconds.find(baseline);
        if (s == nanoseconds.end() || b == nanoseconds.end() || s->second <= 0 || b->second <= 0)
            return;
        const double ratio = b->second / s->second;
        std::printf("%-40s %s  beside %-40s %s: %.2fx %s\n", subject.c_str(), Time(s->second).c_str(), baseline.c_str(),
                    Time(b->second).c_str(), ratio >= 1 ? ratio : 1 / ratio, ratio >= 1 ? "faster" : "slower");
    }

private:
    // A time in the unit that shows it best.
    static std::string Time(double nanoseconds)
    {
        char text[32];
        if (nanoseconds < 1e4)
            std::snprintf(text, sizeof text, "%8.1f ns", nanoseconds);
        else if (nanoseconds < 1e7)
            std::snprintf(text, sizeof text, "%8.2f us", nanoseconds / 1e3);
        else
            std::snprintf(text, sizeof text, "%8.2f ms", nanoseconds / 1e6);
        return text;
    }
};

// Runs the program's benchmarks with a RatioReporter (comparing CPU time when `cpuTime`), then
// prints `ratios` under them. What main() returns.
inline int RunWithRatios(int argc, char** argv, const std::function<void(const RatioReporter&)>& ratios,
                         bool cpuTime = false)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    reporter.cpuTime = cpuTime;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    ratios(reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace velmoro::bench
