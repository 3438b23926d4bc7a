// Conversions of baked MDL results into the encodings of the host's PBR model, applied in
// place to a baked canvas or a baked constant.
#pragma once

#include <cstdint>

#include <mi/base/iinterface.h>

namespace mdlimport {

// Converts the baked result p in place. p is borrowed; the handler takes and releases only
// its own references. A p of another kind than the handler expects is left untouched.
using RemapHandler = void (*)(mi::base::IInterface* p);

// Colours: linear to sRGB per component (clamped); a constant's alpha becomes 1.
void RemapLinearToSrgb(mi::base::IInterface* p);
// Normals: [-1, 1] to [0, 1] per component, canvases only; a constant normal stays as it is.
void RemapNormalToUnit(mi::base::IInterface* p);
// Roughness: square root (negative samples give NaN, not clamped).
void RemapSquareRoot(mi::base::IInterface* p);
// Distances: metres to millimetres.
void RemapTimesThousand(mi::base::IInterface* p);

// Canvases whose pixels a handler asked the SDK for and did not get, on this thread since it
// started: such a canvas stays unconverted, which the handler cannot tell its caller. The
// caller compares the count before and after a call.
std::uint64_t RemapCanvasMisses();

}  // namespace mdlimport
