// The C border between the MDL SDK stand-in and its image plug-in: the SDK loads the plug-in
// with dlopen and finds these entry points by name.
#pragma once

#include <cstdint>

extern "C" {

// A decoded image: width x height pixels of four floats (red, green, blue, alpha), rows from
// the top of the image down, values as stored in the file (8- and 16-bit files scaled to
// [0, 1], not linearised; EXR as stored, which is linear). Owned by the plug-in: free it with
// the plug-in's free function.
struct Mdl_standin_image {
    std::uint32_t width;
    std::uint32_t height;
    float* rgba;
    // 1 when the file stores linear values (EXR), 0 when it stores encoded ones (PNG, JPEG).
    int is_linear;
};

// Returns 0 and fills *image, or a negative code: -1 bad arguments, -2 file not readable or
// not a regular file (a FIFO or a device would block or never end),
// -3 unknown format, -4 corrupt file or more than kMdlStandinImageMaxPixels pixels. `message` (may be null) receives a
// short reason, at most `message_size` bytes with the terminating zero.
typedef int Mdl_standin_image_decode_function(const char* path, Mdl_standin_image* image,
                                              char* message, std::uint32_t message_size);
typedef void Mdl_standin_image_free_function(Mdl_standin_image* image);
// The plug-in's interface version; the SDK accepts kMdlStandinImagePluginVersion only.
typedef int Mdl_standin_image_plugin_version_function();

}  // extern "C"

inline constexpr int kMdlStandinImagePluginVersion = 1;
// Larger images are refused before any pixel is decoded: 2^24 pixels (4096 x 4096) of four
// floats are 256 MiB, which a small compressed file must not be able to demand beyond that.
inline constexpr std::uint64_t kMdlStandinImageMaxPixels = std::uint64_t{1} << 24;
inline constexpr const char* kMdlStandinImageDecodeSymbol = "mdl_standin_image_decode";
inline constexpr const char* kMdlStandinImageFreeSymbol = "mdl_standin_image_free";
inline constexpr const char* kMdlStandinImageVersionSymbol = "mdl_standin_image_plugin_version";
