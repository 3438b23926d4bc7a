// Car paint: properties and textures of a "CarPaint2" representation into the car-paint model.
#include "axfimport/Converters.h"

// Not converted yet: the car-paint mapping comes with its own change.
QorStatus ConvertCarPaint(AxFRepresentationDecoder&, Vis::ExtMaterialApplicationData&) {
    return kGeneralFailure;
}
