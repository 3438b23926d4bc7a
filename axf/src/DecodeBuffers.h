// The float buffers textures are decoded into, kept for the next texture of the same
// conversion. A large texture's buffer is new memory, whose every page the system faults
// in and clears on first touch, which costs several times the decode itself; a conversion
// that hands each buffer on to its next texture pays that once, not once per texture.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace axfimport {

class DecodeBuffers;

// A buffer of at least the floats asked for, uninitialised; it goes back to the buffers of
// the conversion it came from (or is freed, without one) when reset or destroyed.
class DecodeBuffer {
public:
    DecodeBuffer() = default;
    DecodeBuffer(DecodeBuffer&& other) noexcept;
    DecodeBuffer& operator=(DecodeBuffer&& other) noexcept;
    ~DecodeBuffer() { reset(); }

    float* get() const { return floats_.get(); }
    float& operator[](std::size_t i) const { return floats_[i]; }
    explicit operator bool() const { return floats_ != nullptr; }
    void reset() noexcept;

private:
    friend class DecodeBuffers;
    DecodeBuffer(std::unique_ptr<float[]> floats, std::size_t capacity, DecodeBuffers* owner)
        : floats_(std::move(floats)), capacity_(capacity), owner_(owner) {}

    std::unique_ptr<float[]> floats_;
    std::size_t capacity_ = 0;
    DecodeBuffers* owner_ = nullptr;
};

// The buffers of one conversion, for the thread that makes it: installed for its lifetime
// (scopes nest, the innermost serves), freed with it. Buffers must not outlive it.
class DecodeBuffers {
public:
    DecodeBuffers();
    ~DecodeBuffers();
    DecodeBuffers(const DecodeBuffers&) = delete;
    DecodeBuffers& operator=(const DecodeBuffers&) = delete;

    // A buffer of `count` floats: the smallest free one that holds them, or a new one.
    // Without buffers installed on this thread, always a new one, freed after use. Throws
    // std::bad_alloc as new[] does.
    static DecodeBuffer Take(std::size_t count);

private:
    friend class DecodeBuffer;
    struct Free {
        std::unique_ptr<float[]> floats;
        std::size_t capacity;
    };
    DecodeBuffer TakeHere(std::size_t count);
    void Give(std::unique_ptr<float[]> floats, std::size_t capacity) noexcept;

    std::vector<Free> free_;
    DecodeBuffers* outer_;
};

}  // namespace axfimport
