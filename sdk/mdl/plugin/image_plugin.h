// The C border between the MDL SDK stand-in and its image plug-in: the SDK loads the plug-in
// with dlopen and finds these entry points by name.
#pragma once

#include <cstdint>

extern "C" {

// A decoded image: width x height pixels of four channels (red, green, blue, alpha), rows from
// the top of the image down, in the file's own pixel type: `channel_bytes` 1 (8-bit, 255 is
// one), 2 (16-bit, 65535 is one) or 4 (float, EXR). Values as stored in the file: 8- and
// 16-bit files hold encoded values, EXR linear ones. Owned by the plug-in: free it with the
// plug-in's free function.
struct Mdl_standin_image {
    std::uint32_t width;
    std::uint32_t height;
    void* pixels;
    // 1 when the file stores linear values (EXR), 0 when it stores encoded ones (PNG, JPEG).
    int is_linear;
    std::uint32_t channel_bytes;
};

// Returns 0 and fills *image, or a negative code: -1 bad arguments, -2 file not readable or
// not a regular file (a FIFO or a device would block or never end), -3 unknown format, -4
// corrupt file, more than kMdlStandinImageMaxPixels pixels, or more than `max_bytes` bytes of
// decoded pixels (0: no such limit); both limits are checked from the file's header, before
// any pixel is decoded. `message` (may be null) receives a short reason, at most
// `message_size` bytes with the terminating zero.
typedef int Mdl_standin_image_decode_function(const char* path, Mdl_standin_image* image, std::uint64_t max_bytes,
                                              char* message, std::uint32_t message_size);
typedef void Mdl_standin_image_free_function(Mdl_standin_image* image);
// The plug-in's interface version; the SDK accepts kMdlStandinImagePluginVersion only.
typedef int Mdl_standin_image_plugin_version_function();

}  // extern "C"

inline constexpr int kMdlStandinImagePluginVersion = 2;
// Larger images are refused before any pixel is decoded, as the SDK refuses them: 2^28
// pixels (16384 x 16384). What a smaller image may cost is the caller's `max_bytes`.
inline constexpr std::uint64_t kMdlStandinImageMaxPixels = std::uint64_t{1} << 28;
inline constexpr const char* kMdlStandinImageDecodeSymbol = "mdl_standin_image_decode";
inline constexpr const char* kMdlStandinImageFreeSymbol = "mdl_standin_image_free";
inline constexpr const char* kMdlStandinImageVersionSymbol = "mdl_standin_image_plugin_version";
