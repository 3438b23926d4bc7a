// The parameters an SVBRDF and a transmissive layered material start from, written once
// for both: the textures and layers read afterwards overwrite what the file gives.
#include "Common.h"

namespace axfimport {

void SetSurfaceDefaults(VisMaterial* material, SurfaceKind kind) {
    const bool svbrdf = kind == SurfaceKind::Svbrdf;
    Set1f(material, "metallic", 0.0f);
    Set1f(material, "ior", kDefaultIor);
    Set3f(material, "albedo", 1.0f, 1.0f, 1.0f);
    Set1f(material, "cutoutOpacity", 1.0f);
    Set1f(material, "transparency", 0.0f);
    if (svbrdf) Set1f(material, "specular", 0.0f);
    Set1f(material, "roughness", 1.0f);
    Set1f(material, "anisotropy", 0.0f);
    if (svbrdf) Set1f(material, "clearcoat", 0.0f);
    Set3f(material, "sheenColor", 0.0f, 0.0f, 0.0f);
}

}  // namespace axfimport
