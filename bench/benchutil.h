#pragma once
// Timing helpers shared by the benchmark programs: medians of repeated runs.
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Median wall time in milliseconds of `runs` calls of `once`; `setup` runs
// before each call and is not timed.
inline double medianMs(int runs, const std::function<void()> &once,
                       const std::function<void()> &setup = {})
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        if (setup)
            setup();
        QElapsedTimer clock;
        clock.start();
        once();
        t.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Median times in ms of several contenders measured in turns, round by round,
// after one warm-up round, so that drifting machine load treats them alike.
inline std::vector<double> interleaved(int rounds, const std::vector<std::function<void()>> &fns)
{
    std::vector<std::vector<double>> t(fns.size());
    for (int r = 0; r <= rounds; ++r)
        for (size_t i = 0; i < fns.size(); ++i) {
            const double ms = medianMs(1, fns[i]);
            if (r > 0)
                t[i].push_back(ms);
        }
    std::vector<double> out;
    for (auto &v : t) {
        std::sort(v.begin(), v.end());
        out.push_back(v[v.size() / 2]);
    }
    return out;
}

// One line of the results table: figure | ours | floor | ratio | goal | verdict.
inline void row(const std::string &figure, double ours, const std::string &floorName, double floor,
                double goalRatio, bool atMost = true)
{
    const double ratio = ours / floor;
    const bool met = atMost ? ratio <= goalRatio : ratio >= goalRatio;
    std::printf("| %s | %.3f ms | %s %.3f ms | %.2f | %s %.2f | %s |\n", figure.c_str(), ours,
                floorName.c_str(), floor, ratio, atMost ? "<=" : ">=", goalRatio,
                met ? "met" : "MISSED");
    std::fflush(stdout);
}

} // namespace bench
