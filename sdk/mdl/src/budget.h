// The resource budget of every module load, compilation, distillation and bake. A hostile or
// broken module must be refused with a clear message instead of exhausting the stack, the
// memory or the caller's patience; sdk/mdl/README.md gives each limit and why its value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "object.h"

namespace mdlsdk::budget {

// Modules importing each other in a chain, counted from the module asked for. The loader
// recurses once per link, so the bound also bounds its stack.
constexpr std::size_t kMaxImportDepth = 256;

// Materials one module declares. Each becomes a definition in the database, and listing a
// module hands all of their names to the host at once: a generated module of millions of
// one-line materials (a 64 MiB file holds about 1.7 million) would cost gigabytes just to list.
constexpr std::size_t kMaxModuleMaterials = std::size_t{1} << 16;

// Syntax-tree nodes one compilation may visit, counting every inlined body and every
// iteration of a statement body's loops (each visit is an evaluation step of the compiler).
constexpr std::uint64_t kMaxCompileSteps = std::uint64_t{1} << 18;

// Nodes of one evaluation plan (what the baker evaluates per sample).
constexpr std::size_t kMaxPlanNodes = std::size_t{1} << 20;

// Iterations of one loop of a statement body.
constexpr std::uint64_t kMaxLoopIterations = std::uint64_t{1} << 12;

// Nesting of the value a statement body gives a variable: a loop that accumulates into a
// variable deepens it once per iteration, and every later pass walks it recursively.
constexpr int kMaxExpressionDepth = 1024;

// Parts of the scattering one distillation visits: every lobe, mix, layer and modifier, once
// per path from the top (a part shared by two mixes is visited through each).
constexpr std::uint64_t kMaxDistillSteps = std::uint64_t{1} << 16;

// Bytes of one canvas's pixels, over all its tiles and layers.
constexpr std::uint64_t kMaxCanvasBytes = std::uint64_t{1} << 28;

// Bytes of decoded images, in the file's own pixel type (4 bytes a pixel for 8-bit RGBA):
// those one evaluation plan holds, and those the process-wide cache keeps (the least recently
// used go first). Tests lower both with mi_standin_set_image_limits.
constexpr std::uint64_t kMaxPlanImageBytes = std::uint64_t{1} << 30;
constexpr std::uint64_t kMaxCachedImageBytes = std::uint64_t{1} << 30;

// Wall-clock time of one load, compilation, distillation or bake, checked between steps.
constexpr std::chrono::seconds kTimeLimit{120};

// A wall-clock limit checked cooperatively: the work asks `Expired` between its steps.
class Deadline {
public:
    Deadline() : m_end(std::chrono::steady_clock::now() + kTimeLimit) {}
    bool Expired() const { return ShouldExpire() || std::chrono::steady_clock::now() > m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
};

// The message of a refused operation: "<what> exceeds the resource budget (<limit>)".
inline std::string Exceeded(const std::string& what, const std::string& limit) {
    return what + " exceeds the resource budget (" + limit + ")";
}

}  // namespace mdlsdk::budget
