// Rows of the benchmark report. A benchmark that is a row of the report says so in its
// label (what it measures, its size, its baseline, its goal), so the report script needs
// no list of its own: a new row is a new benchmark. Each row times its baseline (memcpy
// of the bytes it decodes, or another loop) in every iteration beside its own work, so
// both see the same machine at the same moment even when other work shares it. Both
// start with their data out of the CPU caches: a conversion reads each texture once, and
// the limit a row is held to is the memory's bandwidth, not a cache's.
#pragma once

#include <benchmark/benchmark.h>

#include "BenchMemory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace benchrow {

// The label format is `key=value` pairs joined by '|'; values hold no '|'.
// bench_report.py reads these keys:
//   what      the row's description (first column of the table)
//   size      the size shown in the table, e.g. "4096x4096"
//   baseline  what the row is divided by, e.g. "memcpy of 192 MiB"
//   goal      the largest median ratio allowed; absent: the ratio is only reported
//   per       the noun of the items counted in the counter "items"; the time per item is
//             reported as well (e.g. "material")
//   rate      the noun of the items counted in "items"; items per second are reported
//   variant, of  this benchmark is a variant (e.g. "fresh memory") of the row named `of`;
//             its ratio goes into that row's column for the variant, not into a row
// and these counters: "ratio" (row time / baseline time over the repetition), "texels"
// and "items" (per iteration).
struct Row {
    std::string what;
    std::string size;
    double goal = 0.0;  // 0: no goal
    std::int64_t texels = 0;
    std::string per;
    std::string rate;
    std::int64_t items = 0;
    std::string variant;
    std::string variantOf;
};

// Reads a buffer several times the size of the last-level cache (16 MiB here; twice that
// proved enough), so what a row or its baseline touched before is no longer cached. Read
// only, so no dirty line of its own is written back while a row is timed.
inline void EvictCaches() {
    constexpr std::size_t kBytes = 32u << 20;
    constexpr std::size_t kLine = 64;
    static const std::unique_ptr<unsigned char[]> buffer = [] {
        std::unique_ptr<unsigned char[]> b(new unsigned char[kBytes]);
        std::memset(b.get(), 1, kBytes);
        return b;
    }();
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBytes; i += kLine) sum += buffer[i];
    benchmark::DoNotOptimize(sum);
}

// Iterations of a row that handles `bytes` per iteration: about 1 GiB in all, at least 3
// and at most 64, so small rows do not spend the run evicting caches.
inline std::int64_t IterationsFor(std::size_t bytes) {
    const std::size_t budget = std::size_t{1} << 30;
    const std::size_t n = budget / (bytes == 0 ? 1 : bytes);
    return static_cast<std::int64_t>(n < 3 ? 3 : n > 64 ? 64 : n);
}

inline std::string MiB(std::size_t bytes) {
    const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    char text[32];
    std::snprintf(text, sizeof text, mib >= 10.0 ? "%.0f MiB" : "%.2g MiB", mib);
    return text;
}

// Times a row and its baseline side by side. In each iteration the row calls Untimed()
// inside a paused part (it evicts the caches, runs the baseline once, evicts again and
// prepares the memory) and wraps its own work in Measure(); Finish() puts the ratio of
// the two sums and the row's description on the benchmark.
class Paired {
public:
    Paired(std::string baselineName, std::function<void()> baseline, Memory memory)
        : baselineName_(std::move(baselineName)), baseline_(std::move(baseline)), memory_(memory) {}

    void Untimed() {
        EvictCaches();
        baselineSeconds_ += Seconds(baseline_);
        BeforeIteration(memory_);
        EvictCaches();
    }

    template <typename Work>
    void Measure(Work&& work) {
        const auto start = Clock::now();
        work();
        rowSeconds_ += std::chrono::duration<double>(Clock::now() - start).count();
    }

    void Finish(benchmark::State& state, const Row& row) const {
        std::string label = "what=" + row.what + "|size=" + row.size + "|baseline=" + baselineName_;
        if (row.goal > 0.0) label += "|goal=" + std::to_string(row.goal);
        if (!row.per.empty()) label += "|per=" + row.per;
        if (!row.rate.empty()) label += "|rate=" + row.rate;
        if (!row.variant.empty()) label += "|variant=" + row.variant + "|of=" + row.variantOf;
        state.SetLabel(label);
        if (baselineSeconds_ > 0.0) state.counters["ratio"] = rowSeconds_ / baselineSeconds_;
        if (row.texels > 0) state.counters["texels"] = static_cast<double>(row.texels);
        if (row.items > 0) state.counters["items"] = static_cast<double>(row.items);
    }

    double RowSeconds() const { return rowSeconds_; }
    double BaselineSeconds() const { return baselineSeconds_; }

private:
    using Clock = std::chrono::steady_clock;
    static double Seconds(const std::function<void()>& f) {
        const auto start = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    std::string baselineName_;
    std::function<void()> baseline_;
    Memory memory_;
    double baselineSeconds_ = 0.0;
    double rowSeconds_ = 0.0;
};

// The memory-bandwidth limit: memcpy of `bytes` between two buffers that are allocated
// and touched once, so no page fault is timed.
class MemcpyBuffers {
public:
    explicit MemcpyBuffers(std::size_t bytes)
        : bytes_(bytes), source_(new unsigned char[bytes]), target_(new unsigned char[bytes]) {
        std::memset(source_.get(), 0x5a, bytes_);
        std::memset(target_.get(), 0, bytes_);
    }
    void Copy() {
        std::memcpy(target_.get(), source_.get(), bytes_);
        benchmark::DoNotOptimize(target_.get());
        benchmark::ClobberMemory();
    }
    // A Paired whose baseline is a copy of these buffers; they must outlive it.
    Paired Pair(Memory memory) {
        return Paired("memcpy of " + MiB(bytes_), [this] { Copy(); }, memory);
    }

private:
    std::size_t bytes_;
    std::unique_ptr<unsigned char[]> source_;
    std::unique_ptr<unsigned char[]> target_;
};

}  // namespace benchrow
