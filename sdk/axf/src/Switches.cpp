// The switches tests steer the library with: calls made to fail, allocating calls made to
// throw, overridden sizes, and the call and live-object counts behind them.
#include "Switches.h"

#include <array>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace axfstandin {
namespace detail {
namespace {

constexpr std::size_t kFailingCallKinds = static_cast<std::size_t>(FailingCall::Property) + 1;

// A call made to fail for one name (an empty name: every one).
struct Failure {
    FailingCall call;
    std::string name;
};

struct NamedTextureSize {
    std::string name;
    TextureSizeOverride size;
};

// Everything tests set, and the call counts behind the k-th forms.
struct Switches {
    std::vector<Failure> failures;
    std::array<std::int64_t, kFailingCallKinds> calls{};
    std::array<std::int64_t, kFailingCallKinds> failAt{};  // the count that fails; 0: none
    std::int64_t allocatingCalls = 0;
    std::int64_t throwAt = 0;  // the allocating call that throws; 0: none
    std::vector<NamedTextureSize> textureSizes;
    std::vector<std::pair<std::string, std::int32_t>> propertySizes;
    std::int64_t reads = 0;
    std::int64_t changeAt = 0;  // the read before which the file changes; 0: none
    std::function<void()> change;
};

Switches& State() {
    static Switches switches;
    return switches;
}

}  // namespace

bool Fails(FailingCall call, std::string_view name) {
    Switches& s = State();
    const auto kind = static_cast<std::size_t>(call);
    ++s.calls[kind];
    if (s.failAt[kind] != 0 && s.calls[kind] == s.failAt[kind]) {
        s.failAt[kind] = 0;
        return true;
    }
    for (const Failure& f : s.failures)
        if (f.call == call && (f.name.empty() || f.name == name)) return true;
    return false;
}

void Allocating() {
    Switches& s = State();
    ++s.allocatingCalls;
    if (s.throwAt != 0 && s.allocatingCalls == s.throwAt) {
        s.throwAt = 0;
        throw std::bad_alloc();
    }
}

void Reading() {
    Switches& s = State();
    ++s.reads;
    if (s.changeAt != 0 && s.reads == s.changeAt) {
        s.changeAt = 0;
        // Moved out first: the change may arm the next one.
        std::function<void()> change = std::move(s.change);
        change();
    }
}

const TextureSizeOverride* OverriddenTextureSize(std::string_view name) {
    for (const NamedTextureSize& o : State().textureSizes)
        if (o.name == name) return &o.size;
    return nullptr;
}

std::optional<std::int32_t> OverriddenPropertySize(std::string_view name) {
    for (const auto& [overridden, bytes] : State().propertySizes)
        if (overridden == name) return bytes;
    return std::nullopt;
}

std::atomic<int>& LiveFiles() {
    static std::atomic<int> count{0};
    return count;
}

std::atomic<int>& LiveDecoders() {
    static std::atomic<int> count{0};
    return count;
}

}  // namespace detail

using detail::State;
using detail::Switches;

void FailCall(FailingCall call, const std::string& name) { State().failures.push_back({call, name}); }

void FailCallAt(FailingCall call, std::int64_t k) {
    Switches& s = State();
    const auto kind = static_cast<std::size_t>(call);
    s.failAt[kind] = k == 0 ? 0 : s.calls[kind] + k;
}

std::int64_t CallCount(FailingCall call) { return State().calls[static_cast<std::size_t>(call)]; }

void ThrowAt(std::int64_t k) {
    Switches& s = State();
    s.throwAt = k == 0 ? 0 : s.allocatingCalls + k;
}

std::int64_t AllocatingCallCount() { return State().allocatingCalls; }

void OverrideTextureSize(const std::string& name, std::int32_t width, std::int32_t height,
                         std::int32_t depth, std::int32_t channels) {
    State().textureSizes.push_back({name, {width, height, depth, channels}});
}

void OverridePropertySize(const std::string& name, std::int32_t bytes) {
    State().propertySizes.emplace_back(name, bytes);
}

void ChangeFileBeforeReadAt(std::int64_t k, std::function<void()> change) {
    Switches& s = State();
    s.changeAt = k == 0 || !change ? 0 : s.reads + k;
    s.change = std::move(change);
}

std::int64_t ReadCount() { return State().reads; }

void ClearFailures() { State() = Switches(); }

int LiveFileCount() { return detail::LiveFiles().load(); }
int LiveDecoderCount() { return detail::LiveDecoders().load(); }

}  // namespace axfstandin
