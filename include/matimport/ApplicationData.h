// What creating a material hands back to the host: the material and the physical sizes
// of its AxF textures, filled by the importers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "matimport/Export.h"
#include "platform/QorFramework.h"
#include "platform/VisMaterial.h"

namespace Vis {

// The material created and the physical size in millimetres of the AxF texture behind
// each material parameter, keyed by the parameter's index in the material's model.
//
// Copies share the material: it is given up (VisMaterial::Release) once, when the last
// copy holding it is reset, reassigned or destroyed.
class VIS_PROVIDER_API ExtMaterialApplicationData {
public:
    VisMaterial* material = nullptr;
    std::map<std::int32_t, QorMathVector2Df> textureSizes;

    ExtMaterialApplicationData() = default;
    ExtMaterialApplicationData(const ExtMaterialApplicationData& other);
    ExtMaterialApplicationData& operator=(const ExtMaterialApplicationData& other);
    ~ExtMaterialApplicationData();

    // Empties the size table and gives up the material.
    void reset();
    // The physical size to map the material's textures with, (1, 1) when none is known.
    const QorMathVector2Df GetSomePhysicalScale() const;

    // Takes over a newly created material (one reference), giving up the one held.
    void AdoptMaterial(VisMaterial* created);

private:
    // The one reference on the material, defined with the module's code: the host sees only
    // the shared handle to it.
    struct MaterialOwner;
    using SharedMaterial = std::shared_ptr<MaterialOwner>;
    void GiveUpMaterial();
    SharedMaterial Share() const;
    // The one reference on `material`, shared among copies; null while no material is
    // held, and not yet made for a material stored straight into the field.
    mutable SharedMaterial owner_;
};

}  // namespace Vis
