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
    kQorNeverDeallocate = 2,  // the caller keeps it and frees it after the image
};

class QOR_API QorPixelImage : public QorBaseUnknown {
public:
    // An image owning its pixels. Throws std::bad_alloc when they cannot be had.
    QorPixelImage(std::int32_t width, std::int32_t height, QorPixelImageFormat format);
    // An image over a float buffer of a float format, which it frees unless told
    // kQorNeverDeallocate.
    QorPixelImage(std::int32_t width, std::int32_t height, QorPixelImageFormat format,
                  float* pixels, QorDeallocatePixels deallocate);
    ~QorPixelImage() override;
    QorPixelImage(const QorPixelImage&) = delete;
    QorPixelImage& operator=(const QorPixelImage&) = delete;

    // width x height texels, channels interleaved; null when the format is not of that
    // kind (floats or bytes).
    float* GetFloatingPixelsToModify();
    std::uint8_t* GetPixelsToModify();

private:
    std::int32_t width_;
    std::int32_t height_;
    QorPixelImageFormat format_;
    void* pixels_;
    bool ownsPixels_;
    bool adoptedArray_ = false;  // a caller's new[] buffer handed over
};
