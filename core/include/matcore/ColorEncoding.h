// The colour encoding both imports share: AxF constant colours and MDL baked colours reach
// the host sRGB-encoded. Its inverse is for those who read the host's values back (the
// tools), so that the two directions live in one place.
#pragma once

namespace matcore {

// The clamped sRGB encoding of one linear component, in single precision: 0 at and below
// 0, 1 at and above 1; NaN gives 1.
float LinearToSrgb(float x);

// The sRGB decoding of one encoded component (IEC 61966-2-1), the inverse of LinearToSrgb
// on [0, 1]; not clamped, and its power branch in double precision.
float SrgbToLinear(float encoded);

}  // namespace matcore
