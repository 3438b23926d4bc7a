// The colour encoding both imports share: AxF constant colours and MDL baked colours reach
// the host sRGB-encoded.
#pragma once

namespace matcore {

// The clamped sRGB encoding of one linear component, in single precision: 0 at and below
// 0, 1 at and above 1; NaN gives 1.
float LinearToSrgb(float x);

}  // namespace matcore
