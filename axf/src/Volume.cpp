// Volumetric media and transmissive layered materials.
#include "axfimport/Converters.h"

// Not converted yet: the volume mappings come with their own change.
QorStatus ConvertVolumetric(AxFRepresentationDecoder&, VisMaterial*) { return kGeneralFailure; }
QorStatus ConvertTransmissiveLayered(AxFRepresentationDecoder&, VisMaterial*) {
    return kGeneralFailure;
}
