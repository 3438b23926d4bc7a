// The distiller, which rewrites a compiled material into a fixed target structure, and the
// baker, which evaluates one expression of it over the surface.
#pragma once

#include <mi/base/iinterface.h>

namespace mi {
class IData;
class IMap;
}  // namespace mi

namespace mi::neuraylib {

class ICanvas;
class ICompiled_material;

enum Baker_resource : Uint32 {
    BAKE_ON_CPU = 0,
    BAKE_ON_GPU = 1,
    BAKE_ON_GPU_WITH_CPU_FALLBACK = 2,
    BAKER_RESOURCE_FORCE_32_BIT = 0xffffffffu
};

// Evaluates one expression of a compiled material. Baking is a pure function of the material:
// a baker may be used from one thread at a time, several bakers at once.
class IBaker
    : public base::Interface_declare<0xede70365, 0xa06d, 0x4b3a, 0x87, 0xfa, 0x75,
                                     0x77, 0xd6, 0xf0, 0x1a, 0xde> {
public:
    // The pixel type that holds the expression's result: "Rgb_fp" (color), "Float32<3>"
    // (float3), "Float32" (float, int), "Boolean" (bool).
    virtual const char* get_pixel_type() const = 0;
    // True when the expression does not vary over the surface (no texture coordinate, no
    // texture lookup, nothing else of the shading state reaches it).
    virtual bool is_uniform() const = 0;

    // Fills every pixel of layer 0: pixel (x, y) is evaluated at the texture coordinate
    // ((x + 0.5) / width, (y + 0.5) / height), or with samples > 1 averaged over a fixed
    // jittered pattern of that many points inside the pixel. The result is converted to the
    // canvas's pixel type (a scalar fills all three components of a 3-float pixel; a 3-float
    // result written to "Float32" keeps its average).
    // Returns 0; -1 for a null canvas or samples 0; -2 for an unsupported pixel type;
    // -3 when evaluation fails (logged).
    virtual Sint32 bake_texture(ICanvas* texture, Uint32 samples = 1) const = 0;

    // Evaluates at texture coordinate (0.5, 0.5) (samples > 1: averaged as above) into
    // `constant`, converting to its type: IColor (alpha 1), IFloat32_3, an INumber (IFloat32,
    // IBoolean, ISint32; colours and vectors give their average).
    // Returns 0; -1 for null or samples 0; -2 for a value of another type; -3 when evaluation
    // fails (logged).
    virtual Sint32 bake_constant(IData* constant, Uint32 samples = 1) const = 0;

protected:
    ~IBaker() = default;
};

class IMdl_distiller_api
    : public base::Interface_declare<0x074709ef, 0x11b0, 0x4196, 0x82, 0x1c, 0xab,
                                     0x64, 0x1a, 0xa2, 0x50, 0xdb> {
public:
    // Targets known to the distiller: "transmissive_pbr".
    virtual Size get_target_count() const = 0;
    virtual const char* get_target_name(Size index) const = 0;

    // A new compiled material of the target's structure, owned by the caller, or null.
    // *errors (when given): 0 success, -1 invalid arguments (null material or target),
    // -2 unknown target, -3 invalid options or a declarative material (a value of a struct of
    // the material category, no `material`), -4 the material holds something the target's
    // rules cannot map (the reason is logged).
    virtual ICompiled_material* distill_material(const ICompiled_material* material,
                                                 const char* target,
                                                 const IMap* options = nullptr,
                                                 Sint32* errors = nullptr) const = 0;

    // A baker of the expression at `path` (lookup_sub_expression rules), owned by the
    // caller; null when the path does not exist, its type cannot be baked (a bsdf, a struct),
    // or `resource` asks for a GPU only (BAKE_ON_GPU; the stand-in bakes on the CPU).
    virtual const IBaker* create_baker(const ICompiled_material* material, const char* path,
                                       Baker_resource resource = BAKE_ON_CPU,
                                       Uint32 gpu_device_id = 0) const = 0;

protected:
    ~IMdl_distiller_api() = default;
};

}  // namespace mi::neuraylib
