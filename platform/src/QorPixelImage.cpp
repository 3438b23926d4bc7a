// Pixel images of the stand-in host framework.
#include "platform/QorPixelImage.h"

#include "platform/HostFaults.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

std::atomic<std::int64_t> gLiveImages{0};

std::size_t TexelBytes(QorPixelImageFormat format) {
    std::size_t unit = QorPixelImage::IsFloatingFormat(format) ? sizeof(float) : 1;
    return unit * static_cast<std::size_t>(QorPixelImage::ChannelsOf(format));
}

// Bytes of a width x height image, or throws when they cannot be represented.
std::size_t ImageBytes(std::int32_t width, std::int32_t height, QorPixelImageFormat format) {
    if (!QorPixelImage::IsKnownFormat(format)) throw std::invalid_argument("unknown pixel format");
    if (width < 0 || height < 0) throw std::bad_alloc();
    std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::size_t unit = TexelBytes(format);
    if (texels != 0 && unit > std::numeric_limits<std::size_t>::max() / texels) throw std::bad_alloc();
    return texels * unit;
}

}  // namespace

bool QorPixelImage::IsKnownFormat(std::int32_t format) {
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

std::int32_t QorPixelImage::ChannelsOf(QorPixelImageFormat format) {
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

bool QorPixelImage::IsFloatingFormat(QorPixelImageFormat format) {
    return format == kQorPixelFormatRGBFloat || format == kQorPixelFormatRGBAFloat ||
           format == kQorPixelFormatGrayFloat;
}

QorPixelImage::QorPixelImage(std::int32_t width, std::int32_t height, QorPixelImageFormat format)
    : width_(width), height_(height), format_(format), pixels_(nullptr), ownsPixels_(true) {
    hostfaults::OnCall(hostfaults::CallKind::PixelImage);
    std::size_t bytes = ImageBytes(width, height, format);
    // Zero-filled, so a decode that fails half way leaves defined pixels.
    pixels_ = ::operator new(bytes == 0 ? 1 : bytes);
    std::memset(pixels_, 0, bytes);
    ++gLiveImages;
}

QorPixelImage::QorPixelImage(std::int32_t width, std::int32_t height, QorPixelImageFormat format,
                             float* pixels, QorDeallocatePixels deallocate)
    : width_(width), height_(height), format_(format), pixels_(pixels),
      ownsPixels_(deallocate != kQorNeverDeallocate), adoptedArray_(true) {
    hostfaults::OnCall(hostfaults::CallKind::PixelImage);
    ImageBytes(width, height, format);
    if (!IsFloatingFormat(format)) throw std::invalid_argument("a float buffer needs a float format");
    ++gLiveImages;
}

QorPixelImage::~QorPixelImage() {
    if (ownsPixels_) {
        if (adoptedArray_) {
            delete[] static_cast<float*>(pixels_);
        } else {
            ::operator delete(pixels_);
        }
    }
    --gLiveImages;
}

bool QorPixelImage::IsFloating() const { return IsFloatingFormat(format_); }
std::int32_t QorPixelImage::GetChannelCount() const { return ChannelsOf(format_); }
std::int32_t QorPixelImage::GetTexelSize() const { return static_cast<std::int32_t>(TexelBytes(format_)); }

float* QorPixelImage::GetFloatingPixelsToModify() {
    return IsFloating() ? static_cast<float*>(pixels_) : nullptr;
}
std::uint8_t* QorPixelImage::GetPixelsToModify() {
    return IsFloating() ? nullptr : static_cast<std::uint8_t*>(pixels_);
}
const float* QorPixelImage::GetFloatingPixels() const {
    return IsFloating() ? static_cast<const float*>(pixels_) : nullptr;
}
const std::uint8_t* QorPixelImage::GetPixels() const {
    return IsFloating() ? nullptr : static_cast<const std::uint8_t*>(pixels_);
}

std::int64_t QorPixelImage::LiveCount() { return gLiveImages.load(); }
