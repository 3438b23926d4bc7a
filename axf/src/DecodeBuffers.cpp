// The decode buffers of one conversion: a handful at most (a transfer holds two at once),
// so a linear search finds the best fit.
#include "DecodeBuffers.h"

#include <utility>

namespace axfimport {

namespace {
thread_local DecodeBuffers* currentBuffers = nullptr;
}

DecodeBuffer::DecodeBuffer(DecodeBuffer&& other) noexcept
    : floats_(std::move(other.floats_)), capacity_(other.capacity_), owner_(other.owner_) {
    other.capacity_ = 0;
    other.owner_ = nullptr;
}

DecodeBuffer& DecodeBuffer::operator=(DecodeBuffer&& other) noexcept {
    if (this != &other) {
        reset();
        floats_ = std::move(other.floats_);
        capacity_ = std::exchange(other.capacity_, 0);
        owner_ = std::exchange(other.owner_, nullptr);
    }
    return *this;
}

void DecodeBuffer::reset() noexcept {
    if (floats_ != nullptr && owner_ != nullptr) owner_->Give(std::move(floats_), capacity_);
    floats_.reset();
    capacity_ = 0;
    owner_ = nullptr;
}

DecodeBuffers::DecodeBuffers() : outer_(currentBuffers) { currentBuffers = this; }

DecodeBuffers::~DecodeBuffers() { currentBuffers = outer_; }

DecodeBuffer DecodeBuffers::Take(std::size_t count) {
    if (currentBuffers != nullptr) return currentBuffers->TakeHere(count);
    return DecodeBuffer(std::unique_ptr<float[]>(new float[count]), count, nullptr);
}

DecodeBuffer DecodeBuffers::TakeHere(std::size_t count) {
    std::size_t best = free_.size();
    for (std::size_t i = 0; i < free_.size(); ++i) {
        if (free_[i].capacity >= count && (best == free_.size() || free_[i].capacity < free_[best].capacity)) best = i;
    }
    if (best == free_.size()) return DecodeBuffer(std::unique_ptr<float[]>(new float[count]), count, this);
    Free found = std::move(free_[best]);
    free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(best));
    return DecodeBuffer(std::move(found.floats), found.capacity, this);
}

void DecodeBuffers::Give(std::unique_ptr<float[]> floats, std::size_t capacity) noexcept {
    // A vector of a few entries; if even that cannot grow, the buffer is simply freed.
    try {
        free_.push_back({std::move(floats), capacity});
    } catch (...) {
    }
}

}  // namespace axfimport
