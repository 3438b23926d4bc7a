// Pixel images: formats, wrapped buffers and the framework allocator's counts.
#include "platform/QorPixelImage.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "hoststandin/PixelImages.h"
#include "hoststandin/Textures.h"
#include "platform/VisMaterial.h"

namespace {

TEST(QorPixelImage, FormatsGiveTheirTexelLayout) {
    struct Case { QorPixelImageFormat format; int channels; bool floating; int texelBytes; };
    const Case cases[] = {{kQorPixelFormatGray8, 1, false, 1},
                          {kQorPixelFormatRGB8, 3, false, 3},
                          {kQorPixelFormatRGBFloat, 3, true, 12},
                          {kQorPixelFormatRGBAFloat, 4, true, 16},
                          {kQorPixelFormatGrayFloat, 1, true, 4}};
    for (const Case& c : cases) {
        std::unique_ptr<QorPixelImage> image(new QorPixelImage(3, 2, c.format));
        const QorPixelImageFormat format = hoststandin::FormatOf(*image);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(hoststandin::ChannelsOf(format), c.channels);
        EXPECT_EQ(hoststandin::IsFloatingFormat(format), c.floating);
        EXPECT_EQ(hoststandin::TexelBytes(format), c.texelBytes);
        EXPECT_EQ(image->GetFloatingPixelsToModify() != nullptr, c.floating);
        EXPECT_EQ(image->GetPixelsToModify() != nullptr, !c.floating);
    }
}

TEST(QorPixelImage, CountsLiveImagesThroughTheFrameworkAllocator) {
    const auto images = hoststandin::LivePixelImages();
    const auto allocations = hoststandin::LiveFrameworkAllocations();
    {
        std::unique_ptr<QorPixelImage> a(new QorPixelImage(4, 4, kQorPixelFormatRGB8));
        EXPECT_EQ(hoststandin::LivePixelImages(), images + 1);
        EXPECT_EQ(hoststandin::LiveFrameworkAllocations(), allocations + 1);
    }
    EXPECT_EQ(hoststandin::LivePixelImages(), images);
    EXPECT_EQ(hoststandin::LiveFrameworkAllocations(), allocations);
}

TEST(QorPixelImage, WrappedBufferIsNeverFreedByTheImage) {
    std::vector<float> pixels(2 * 2 * 3, 0.25f);
    {
        QorPixelImage image(2, 2, kQorPixelFormatRGBFloat, pixels.data(), kQorNeverDeallocate);
        EXPECT_EQ(image.GetFloatingPixelsToModify(), pixels.data());
        image.GetFloatingPixelsToModify()[0] = 1.0f;
    }
    EXPECT_EQ(pixels[0], 1.0f);  // still ours, and written through
}

TEST(QorPixelImage, RefusesSizesThatCannotBeAllocated) {
    EXPECT_THROW(QorPixelImage(-1, 4, kQorPixelFormatRGB8), std::bad_alloc);
    EXPECT_THROW(QorPixelImage(1 << 30, 1 << 30, kQorPixelFormatRGBAFloat), std::bad_alloc);
    EXPECT_THROW(QorPixelImage(1, 1, static_cast<QorPixelImageFormat>(7)), std::invalid_argument);
}

// The stand-in reads an image's layout from beside it: a wrapped image's lent buffer and
// format reach the texture made from it, and a destroyed image is forgotten.
TEST(QorPixelImage, TexturesReadTheLayoutOfWrappedImagesFromBesideThem) {
    const auto images = hoststandin::LivePixelImages();
    std::vector<float> lent = {0.5f, 0.25f, 0.125f, 1.0f, 2.0f, 4.0f};
    {
        const QorPixelImage wrapped(2, 1, kQorPixelFormatRGBFloat, lent.data(), kQorNeverDeallocate);
        EXPECT_EQ(hoststandin::FormatOf(wrapped), kQorPixelFormatRGBFloat);
        const auto texture = hoststandin::TextureOf(VisTextureFactory::CreateTexture(&wrapped, false, false));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(std::vector<int>({texture->GetWidth(), texture->GetHeight(), texture->GetFormat()}),
                  std::vector<int>({2, 1, kQorPixelFormatRGBFloat}));
        EXPECT_EQ(texture->GetValue(1, 2), 4.0f);
    }
    EXPECT_EQ(hoststandin::LivePixelImages(), images);
}

TEST(QorPixelImage, NewImagesAreZeroFilled) {
    QorPixelImage image(5, 3, kQorPixelFormatRGBAFloat);
    for (int i = 0; i < 5 * 3 * 4; ++i) ASSERT_EQ(image.GetFloatingPixelsToModify()[i], 0.0f);
}

}  // namespace
