// Pixel images of the stand-in host framework, and their inspection from beside them:
// each live image's layout is kept in a registry keyed by its address.
#include "platform/QorPixelImage.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "PixelImageLayout.h"
#include "hoststandin/HostFaults.h"
#include "hoststandin/PixelImages.h"

namespace {

using hoststandin::detail::PixelImageLayout;

// The layouts of the live images. Images are made and destroyed on any thread, so every
// access holds the lock; each is one hash-map operation.
class ImageRegistry {
public:
    // Throws std::bad_alloc when the entry cannot be had; nothing is recorded then.
    void Add(const QorPixelImage* image, const PixelImageLayout& layout) {
        const std::lock_guard<std::mutex> lock(mutex_);
        layouts_.insert_or_assign(image, layout);
    }
    void Remove(const QorPixelImage* image) noexcept {
        const std::lock_guard<std::mutex> lock(mutex_);
        layouts_.erase(image);
    }
    PixelImageLayout Find(const QorPixelImage* image) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = layouts_.find(image);
        if (found == layouts_.end()) throw std::invalid_argument("not a live pixel image of the framework");
        return found->second;
    }
    std::int64_t Size() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<std::int64_t>(layouts_.size());
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<const QorPixelImage*, PixelImageLayout> layouts_;
};

// Never destroyed: images may outlive the other statics of the process.
ImageRegistry& Registry() {
    static ImageRegistry* registry = new ImageRegistry;
    return *registry;
}

// Bytes of a width x height image, or throws when they cannot be represented.
std::size_t ImageBytes(std::int32_t width, std::int32_t height, QorPixelImageFormat format) {
    if (!hoststandin::IsKnownFormat(format)) throw std::invalid_argument("unknown pixel format");
    if (width < 0 || height < 0) throw std::bad_alloc();
    std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto unit = static_cast<std::size_t>(hoststandin::TexelBytes(format));
    if (texels != 0 && unit > std::numeric_limits<std::size_t>::max() / texels) throw std::bad_alloc();
    return texels * unit;
}

}  // namespace

namespace hoststandin {

bool IsKnownFormat(std::int32_t format) {
    switch (format) {
        case kQorPixelFormatGray8:
        case kQorPixelFormatRGB8:
        case kQorPixelFormatRGBFloat:
        case kQorPixelFormatRGBAFloat:
        case kQorPixelFormatGrayFloat:
            return true;
        default:
            return false;
    }
}

std::int32_t ChannelsOf(QorPixelImageFormat format) {
    switch (format) {
        case kQorPixelFormatGray8:
        case kQorPixelFormatGrayFloat:
            return 1;
        case kQorPixelFormatRGB8:
        case kQorPixelFormatRGBFloat:
            return 3;
        case kQorPixelFormatRGBAFloat:
            return 4;
    }
    return 0;
}

bool IsFloatingFormat(QorPixelImageFormat format) {
    return format == kQorPixelFormatRGBFloat || format == kQorPixelFormatRGBAFloat ||
           format == kQorPixelFormatGrayFloat;
}

std::int32_t TexelBytes(QorPixelImageFormat format) {
    const std::int32_t unit = IsFloatingFormat(format) ? sizeof(float) : 1;
    return unit * ChannelsOf(format);
}

QorPixelImageFormat FormatOf(const QorPixelImage& image) { return detail::LayoutOf(image).format; }

std::int64_t LivePixelImages() { return Registry().Size(); }

PixelImageLayout detail::LayoutOf(const QorPixelImage& image) { return Registry().Find(&image); }

}  // namespace hoststandin

QorPixelImage::QorPixelImage(std::int32_t width, std::int32_t height, QorPixelImageFormat format)
    : width_(width), height_(height), format_(format), pixels_(nullptr), ownsPixels_(true) {
    hostfaults::OnCall(hostfaults::CallKind::PixelImage);
    std::size_t bytes = ImageBytes(width, height, format);
    // Zero-filled, so a decode that fails half way leaves defined pixels.
    pixels_ = ::operator new(bytes == 0 ? 1 : bytes);
    std::memset(pixels_, 0, bytes);
    try {
        Registry().Add(this, {width_, height_, format_, pixels_});
    } catch (...) {
        ::operator delete(pixels_);
        throw;
    }
}

QorPixelImage::QorPixelImage(std::int32_t width, std::int32_t height, QorPixelImageFormat format,
                             float* pixels, QorDeallocatePixels deallocate)
    : width_(width), height_(height), format_(format), pixels_(pixels),
      ownsPixels_(deallocate != kQorNeverDeallocate), adoptedArray_(true) {
    hostfaults::OnCall(hostfaults::CallKind::PixelImage);
    ImageBytes(width, height, format);
    if (!hoststandin::IsFloatingFormat(format)) {
        throw std::invalid_argument("a float buffer needs a float format");
    }
    // Like every other failure of this constructor, a failed record leaves the buffer with
    // the caller.
    Registry().Add(this, {width_, height_, format_, pixels_});
}

QorPixelImage::~QorPixelImage() {
    Registry().Remove(this);
    if (ownsPixels_) {
        if (adoptedArray_) {
            delete[] static_cast<float*>(pixels_);
        } else {
            ::operator delete(pixels_);
        }
    }
}

float* QorPixelImage::GetFloatingPixelsToModify() {
    return hoststandin::IsFloatingFormat(format_) ? static_cast<float*>(pixels_) : nullptr;
}

std::uint8_t* QorPixelImage::GetPixelsToModify() {
    return hoststandin::IsFloatingFormat(format_) ? nullptr : static_cast<std::uint8_t*>(pixels_);
}
