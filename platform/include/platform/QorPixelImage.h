// The host framework's pixel image: width x height texels of one format, channels
// interleaved, rows top to bottom as given.
#pragma once

#include <cstdint>

#include "platform/QorFramework.h"

enum QorPixelImageFormat : std::int32_t {
    kQorPixelFormatGray8 = 0,       // 1 byte
    kQorPixelFormatRGB8 = 2,        // 3 bytes
    kQorPixelFormatRGBFloat = 10,   // 3 floats
    kQorPixelFormatRGBAFloat = 11,  // 4 floats
    kQorPixelFormatGrayFloat = 14,  // 1 float
};

// Who frees a buffer handed to the image.
enum QorDeallocatePixels : std::int32_t {
    kQorDeallocateWithDelete = 0,  // the image frees it with delete[]
    kQorNeverDeallocate = 2,       // the caller keeps it and frees it after the image
};

class QOR_API QorPixelImage : public QorBaseUnknown {
public:
    // An image owning zero-filled pixels. Throws std::bad_alloc when width*height is
    // not positive-representable or the memory cannot be had; an unknown format throws
    // std::invalid_argument.
    QorPixelImage(std::int32_t width, std::int32_t height, QorPixelImageFormat format);
    // An image over a float buffer of a float format.
    QorPixelImage(std::int32_t width, std::int32_t height, QorPixelImageFormat format,
                  float* pixels, QorDeallocatePixels deallocate);
    ~QorPixelImage() override;
    QorPixelImage(const QorPixelImage&) = delete;
    QorPixelImage& operator=(const QorPixelImage&) = delete;

    std::int32_t GetWidth() const { return width_; }
    std::int32_t GetHeight() const { return height_; }
    QorPixelImageFormat GetFormat() const { return format_; }
    bool IsFloating() const;
    std::int32_t GetChannelCount() const;
    // Bytes of one texel.
    std::int32_t GetTexelSize() const;

    // Null when the format is not of that kind.
    float* GetFloatingPixelsToModify();
    std::uint8_t* GetPixelsToModify();
    const float* GetFloatingPixels() const;
    const std::uint8_t* GetPixels() const;

    static bool IsKnownFormat(std::int32_t format);
    static std::int32_t ChannelsOf(QorPixelImageFormat format);
    static bool IsFloatingFormat(QorPixelImageFormat format);
    // Pixel images alive now.
    static std::int64_t LiveCount();

private:
    std::int32_t width_;
    std::int32_t height_;
    QorPixelImageFormat format_;
    void* pixels_;
    bool ownsPixels_;
    bool adoptedArray_ = false;  // a caller's new[] buffer handed over
};
