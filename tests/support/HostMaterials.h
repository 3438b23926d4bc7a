// Owning materials of the stand-in host in tests and benchmarks.
#pragma once

#include "matcore/HostModels.h"
#include "matcore/HostPtr.h"
#include "platform/VisMaterial.h"

namespace testsupport {

// A material the test owns; given up with its release operation.
using MaterialPtr = matcore::HostPtr<VisMaterial>;

// A new material of the model, or null when the library has no such model.
inline MaterialPtr NewMaterial(const VisMaterialModelVersion::TypeDesc& type) {
    VisMaterialPrivateFactory factory;
    return MaterialPtr(factory.CreateMaterial(factory.GetMaterialModel(type)));
}
// The TalvernPBR model at release 4240, and the car-paint model.
inline MaterialPtr NewTalvernMaterial() { return NewMaterial({matcore::kTalvernPbrModelType, 4240}); }
inline MaterialPtr NewCarPaintMaterial() { return NewMaterial({matcore::kCarPaintModelType, 4220}); }

}  // namespace testsupport
