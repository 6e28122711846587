#pragma once
// The console report of a benchmark program that weighs two sides against each other: it keeps each benchmark's time
// so that the program can close its run with how many times longer one side took than the other.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class BenchComparison : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, the median stands for the benchmark.
        for (const Run& run : runs) {
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "<what>: <theirs' time over ours'>x" when both benchmarks ran; nothing when a filter or an error left
    // either out.
    void printRatio(const std::string& what, const std::string& ours, const std::string& theirs) const {
        const auto o = m_times.find(ours);
        const auto t = m_times.find(theirs);
        if (o != m_times.end() && t != m_times.end())
            std::printf("%s: %.2fx\n", what.c_str(), t->second / o->second);
    }

private:
    std::map<std::string, double> m_times;
};
