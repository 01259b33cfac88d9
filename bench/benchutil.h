#pragma once
// Timing helpers shared by the benchmark programs: times of contenders taken in
// turns, round by round, and each ratio with a bootstrap interval and a verdict
// that says "inconclusive" when the interval straddles the goal.
#include <QElapsedTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Wall time in milliseconds of one call of `once`.
inline double timeMs(const std::function<void()> &once)
{
    QElapsedTimer clock;
    clock.start();
    once();
    return double(clock.nsecsElapsed()) / 1e6;
}

// Median wall time in milliseconds of `runs` calls of `once`; `setup` runs
// before each call and is not timed.
inline double medianMs(int runs, const std::function<void()> &once,
                       const std::function<void()> &setup = {})
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        if (setup)
            setup();
        t.push_back(timeMs(once));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A ratio of medians with its 95 % interval.
struct Ratio {
    double value = 0, lo = 0, hi = 0;
};

// The ratio of the medians of `ours` and `floor`, measured in pairs (round i
// of each taken together): the interval comes from resampling whole rounds
// (a percentile bootstrap), so that a round that was slow for both counts once.
inline Ratio ratioOf(const std::vector<double> &ours, const std::vector<double> &floor, int resamples = 2000)
{
    Ratio r;
    const size_t n = std::min(ours.size(), floor.size());
    if (n == 0)
        return r;
    r.value = median(ours) / median(floor);
    std::uint64_t state = 0x9E3779B97F4A7C15ull; // fixed seed: the same samples give the same interval
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<double> ratios, a(n), b(n);
    ratios.reserve(size_t(resamples));
    for (int k = 0; k < resamples; ++k) {
        for (size_t i = 0; i < n; ++i) {
            const size_t j = size_t(next() % n);
            a[i] = ours[j];
            b[i] = floor[j];
        }
        ratios.push_back(median(a) / median(b));
    }
    std::sort(ratios.begin(), ratios.end());
    r.lo = ratios[size_t(0.025 * (resamples - 1))];
    r.hi = ratios[size_t(0.975 * (resamples - 1))];
    return r;
}

// met: the whole interval is on the goal's side; missed: the whole interval
// is beyond it; inconclusive: it straddles the goal.
inline const char *verdictOf(const Ratio &r, double goal, bool atMost = true)
{
    const bool met = atMost ? r.hi <= goal : r.lo >= goal;
    const bool missed = atMost ? r.lo > goal : r.hi < goal;
    return met ? "met" : missed ? "MISSED" : "inconclusive";
}

// Times of several contenders in turns, round by round, after one warm-up
// round, so that drifting machine load treats them alike; one vector per contender.
inline std::vector<std::vector<double>> rounds(int n, const std::vector<std::function<void()>> &fns)
{
    std::vector<std::vector<double>> t(fns.size());
    for (int r = 0; r <= n; ++r)
        for (size_t i = 0; i < fns.size(); ++i) {
            const double ms = timeMs(fns[i]);
            if (r > 0)
                t[i].push_back(ms);
        }
    return t;
}

// Median times in ms of several contenders measured in turns.
inline std::vector<double> interleaved(int n, const std::vector<std::function<void()>> &fns)
{
    std::vector<double> out;
    for (const auto &v : rounds(n, fns))
        out.push_back(median(v));
    return out;
}

// Pairs of `ours` and `floor` in turns (which goes first alternates) until the
// ratio's verdict against `goal` is clear, or `maxRounds` are taken: at least
// `minRounds`, then more in steps of as many again while it is inconclusive.
inline void pairsUntilClear(std::vector<double> &ours, std::vector<double> &floor,
                            const std::function<double()> &oursOnce, const std::function<double()> &floorOnce,
                            int minRounds, int maxRounds, double goal, bool atMost = true)
{
    int target = minRounds;
    for (int i = int(ours.size()); i < maxRounds; ++i) {
        if (i >= target) {
            if (std::string(verdictOf(ratioOf(ours, floor, 500), goal, atMost)) != "inconclusive")
                return;
            target += minRounds;
        }
        if (i % 2) {
            ours.push_back(oursOnce());
            floor.push_back(floorOnce());
        } else {
            floor.push_back(floorOnce());
            ours.push_back(oursOnce());
        }
    }
}

// One line of the results table: figure | ours | floor | ratio [interval] | goal | verdict.
inline void row(const std::string &figure, const std::vector<double> &ours, const std::string &floorName,
                const std::vector<double> &floor, double goal, bool atMost = true)
{
    const Ratio r = ratioOf(ours, floor);
    std::printf("| %s | %.3f ms | %s %.3f ms | %.2f [%.2f, %.2f] (%zu rounds) | %s %.2f | %s |\n", figure.c_str(),
                median(ours), floorName.c_str(), median(floor), r.value, r.lo, r.hi, std::min(ours.size(), floor.size()),
                atMost ? "<=" : ">=", goal, verdictOf(r, goal, atMost));
    std::fflush(stdout);
}

// The same for figures measured against a constant (no interval of the floor).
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
