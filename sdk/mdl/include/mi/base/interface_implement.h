// Reusable implementation of reference counting and interface queries for classes that
// implement one SDK interface (SDK objects, loggers written by SDK users).
#pragma once

#include <atomic>

#include <mi/base/iinterface.h>

namespace mi::base {

// Derive from Interface_implement<I> and implement the operations of I. The object starts
// with count 1; release() deletes it at 0. get_interface answers I and every interface I
// derives from (down to IInterface), adding a reference. The count is atomic, so references
// may be taken and dropped on several threads; the rest of the object is not made safe.
template <class I>
class Interface_implement : public I {
public:
    Interface_implement() = default;
    Interface_implement(const Interface_implement&) = delete;
    Interface_implement& operator=(const Interface_implement&) = delete;

    Uint32 retain() const override { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

    Uint32 release() const override {
        const Uint32 count = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) {
            delete this;
        }
        return count;
    }

    const IInterface* get_interface(const Uuid& id) const override {
        if (!I::compare_iid(id)) {
            return nullptr;
        }
        retain();
        return static_cast<const I*>(this);
    }

    IInterface* get_interface(const Uuid& id) override {
        if (!I::compare_iid(id)) {
            return nullptr;
        }
        retain();
        return static_cast<I*>(this);
    }

    Uuid get_iid() const override { return typename I::IID(); }

    using IInterface::get_interface;

protected:
    virtual ~Interface_implement() = default;

private:
    mutable std::atomic<Uint32> m_count{1};
};

}  // namespace mi::base
