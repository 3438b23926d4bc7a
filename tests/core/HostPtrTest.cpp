// The owning handle of the host's reference-counted objects: one Release() per reference
// held, on every way out, and none for a reference handed on.
#include "matcore/HostPtr.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace {

// A reference-counted object that counts its releases instead of deleting itself.
struct Counted {
    int releases = 0;
    void Release() { ++releases; }
};

TEST(HostPtr, GivesUpItsReferenceOnceOnEveryWayOut) {
    struct Case { const char* label; void (*use)(matcore::HostPtr<Counted>&); };
    const Case cases[] = {
        {"goes out of scope", [](matcore::HostPtr<Counted>&) {}},
        {"reset", [](matcore::HostPtr<Counted>& p) { p.reset(); }},
        {"moved into another handle",
         [](matcore::HostPtr<Counted>& p) { matcore::HostPtr<Counted> other(std::move(p)); }},
        {"shared among copies",
         [](matcore::HostPtr<Counted>& p) {
             std::shared_ptr<Counted> first(std::move(p));
             std::shared_ptr<Counted> second = first;
             first.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Counted object;
        {
            matcore::HostPtr<Counted> held(&object);
            c.use(held);
        }
        EXPECT_EQ(object.releases, 1);
    }
}

TEST(HostPtr, GivesUpItsReferenceAsAnExceptionPasses) {
    Counted object;
    try {
        matcore::HostPtr<Counted> held(&object);
        throw std::runtime_error("host failure");
    } catch (const std::runtime_error&) {
        EXPECT_EQ(object.releases, 1);
    }
}

TEST(HostPtr, AReferenceHandedOnOrNeverHeldIsNotReleased) {
    Counted object;
    {
        matcore::HostPtr<Counted> held(&object);
        EXPECT_EQ(held.release(), &object);
        matcore::HostPtr<Counted> none;
        matcore::HostPtr<Counted> null(nullptr);
    }
    EXPECT_EQ(object.releases, 0);
}

}  // namespace
