// The stand-in host's fault injection counters.
#include "hoststandin/HostFaults.h"

#include <array>
#include <new>

namespace hostfaults {
namespace {

constexpr std::size_t kKinds = 5;

struct State {
    std::int64_t calls = 0;
    std::int64_t throwAt = 0;
    Throw what = Throw::BadAlloc;
    std::array<std::int64_t, kKinds> kindCalls{};
    std::array<std::int64_t, kKinds> failAt{};
};

State& Faults() {
    static State state;
    return state;
}

}  // namespace

void ThrowAt(std::int64_t k, Throw what) {
    State& s = Faults();
    s.throwAt = k == 0 ? 0 : s.calls + k;
    s.what = what;
}

void FailAt(CallKind kind, std::int64_t k) {
    State& s = Faults();
    auto i = static_cast<std::size_t>(kind);
    s.failAt[i] = k == 0 ? 0 : s.kindCalls[i] + k;
}

void Reset() { Faults() = State(); }

std::int64_t CallCount() { return Faults().calls; }

bool OnCall(CallKind kind) {
    State& s = Faults();
    auto i = static_cast<std::size_t>(kind);
    ++s.calls;
    ++s.kindCalls[i];
    if (s.throwAt != 0 && s.calls == s.throwAt) {
        s.throwAt = 0;
        if (s.what == Throw::BadAlloc) throw std::bad_alloc();
        throw QorException("injected host failure", kGeneralFailure);
    }
    if (s.failAt[i] != 0 && s.kindCalls[i] == s.failAt[i]) {
        s.failAt[i] = 0;
        return true;
    }
    return false;
}

}  // namespace hostfaults
