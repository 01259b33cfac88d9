// Linearity of the text core: each input is measured at n and 10n; the ratio of
// the two times should stay near 10.
#include "mask/markup.h"
#include "util/split.h"

#include <benchmark/benchmark.h>

// The literal gives two parts and each round one more, so payload(2) is EINSATZ|UPDATE|feld 0 mit
// "wert"|feld 1 mit "wert", four parts with the quotes in them.
static std::string payload(int fields)
{
    std::string s = "EINSATZ|UPDATE";
    for (int i = 0; i < fields; ++i)
        s += "|feld " + std::to_string(i) + " mit \"wert\"";
    return s;
}

// Each round adds one braced label and one edit tag whose top is the round's number, so every tag
// differs and the text grows linearly with the count.
static std::string maskText(int tags)
{
    std::string s;
    for (int i = 0; i < tags; ++i)
        s += "{ field " + std::to_string(i) + " }<edit name=\"e" + std::to_string(i) +
             "\" top=\"" + std::to_string(i) + "\" left=\"8\" field=\"F\" hint=\"x\">\r\n";
    return s;
}

static void BM_split(benchmark::State &state)
{
    const std::string text = payload(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(util::splitdelimited(text, '|'));
    // The text is built before the loop and so is not timed; the iteration count is final only
    // once the loop has ended.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_split)->Arg(5000)->Arg(50000);

static void BM_markup(benchmark::State &state)
{
    const std::string text = maskText(int(state.range(0)));
    for (auto _ : state) {
        std::string clean = mask::removecomments(text);
        mask::TagReader reader(clean);
        // The tops alone sum to 1,249,975,000 at 50000 tags, which an int holds; at 100000 tags
        // they would reach about 5 billion and overflow.
        int n = 0;
        while (auto tag = reader.next())
            n += mask::getattrint("top", *tag) + int(mask::getattr("name", *tag).size());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_markup)->Arg(5000)->Arg(50000);

BENCHMARK_MAIN();
