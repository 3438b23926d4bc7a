// The four remap handlers. Each converts a canvas in place over its own float buffer, or a
// constant through its value interface.
#include "mdlimport/RemapHandlers.h"

#include <algorithm>
#include <cmath>

#include <mi/mdl_sdk.h>

#include "matcore/ColorEncoding.h"
#include "mdlimport/CanvasPixels.h"

namespace mdlimport {

namespace {

using matcore::LinearToSrgb;
using mi::base::Handle;

thread_local std::uint64_t canvasMisses = 0;

// Converts every float of a canvas in place; false when p is not a canvas.
template <class Convert>
bool RemapCanvas(mi::base::IInterface* p, std::uint32_t floatsPerPixel, Convert convert) {
    Handle<mi::neuraylib::ICanvas> canvas(p->get_interface<mi::neuraylib::ICanvas>());
    if (!canvas) return false;
    // Never past the canvas's own buffer, whatever pixel type it turns out to have.
    const std::uint64_t count = std::min(CanvasFloatCount(*canvas, floatsPerPixel),
                                         CanvasFloatCount(*canvas, FloatsPerPixel(canvas->get_type())));
    CanvasPixels pixels(canvas.get());
    if (count == 0) return true;
    if (!pixels) {
        ++canvasMisses;
        return true;
    }
    float* data = pixels.Data();
    for (std::uint64_t i = 0; i < count; ++i) data[i] = convert(data[i]);
    return true;
}

// Converts an mi::IFloat32 constant in place; anything else is left alone.
template <class Convert>
void RemapFloatConstant(mi::base::IInterface* p, Convert convert) {
    Handle<mi::IFloat32> value(p->get_interface<mi::IFloat32>());
    if (value) value->set_value(convert(value->get_value<mi::Float32>()));
}

float NormalToUnit(float x) { return (x + 1.0f) * 0.5f; }
float SquareRoot(float x) { return std::sqrt(x); }
float TimesThousand(float x) { return x * 1000.0f; }

}  // namespace

std::uint64_t RemapCanvasMisses() { return canvasMisses; }

void RemapLinearToSrgb(mi::base::IInterface* p) {
    if (p == nullptr || RemapCanvas(p, 3, LinearToSrgb)) return;
    Handle<mi::IColor> color(p->get_interface<mi::IColor>());
    if (!color) return;
    const mi::math::Color linear = color->get_value();
    color->set_value(mi::math::Color{LinearToSrgb(linear.r), LinearToSrgb(linear.g),
                                     LinearToSrgb(linear.b), 1.0f});
}

void RemapNormalToUnit(mi::base::IInterface* p) {
    if (p != nullptr) RemapCanvas(p, 3, NormalToUnit);
}

void RemapSquareRoot(mi::base::IInterface* p) {
    if (p == nullptr || RemapCanvas(p, 1, SquareRoot)) return;
    RemapFloatConstant(p, SquareRoot);
}

void RemapTimesThousand(mi::base::IInterface* p) {
    if (p == nullptr || RemapCanvas(p, 1, TimesThousand)) return;
    RemapFloatConstant(p, TimesThousand);
}

}  // namespace mdlimport
