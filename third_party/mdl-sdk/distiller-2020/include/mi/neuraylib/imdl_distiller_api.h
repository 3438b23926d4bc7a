// The distiller and baker interface for builds against the MDL SDK 2020.0.2 headers.
//
// Release 2020.0.2 shipped its distiller in binary form only, and its public headers lack this
// interface. This header is ours: it spells the members as release 2025's public
// mi/neuraylib/imdl_distiller_api.h declares them, with the same interface IDs and the same
// virtual-table order, so that a binary built against it talks to that release's distiller
// plug-in and to our stand-in alike. Builds against the 2025 headers use the SDK's own header
// and never see this one (its folder goes on the include path after the SDK's).
#ifndef MI_NEURAYLIB_IMDL_DISTILLER_H
#define MI_NEURAYLIB_IMDL_DISTILLER_H

#include <mi/base/interface_declare.h>

namespace mi {

class IData;
class IMap;

namespace neuraylib {

class IBaker;
class ICanvas;
class ICompiled_material;

// Where a baker runs. 2020.0.2's headers have no deprecated-enumerator macro; the force-32-bit
// value is a plain enumerator here, which gives the enumeration the same size.
enum Baker_resource : Uint32 {
    BAKE_ON_CPU,
    BAKE_ON_GPU,
    BAKE_ON_GPU_WITH_CPU_FALLBACK,
    BAKER_RESOURCE_FORCE_32_BIT = 0xffffffffU
};

class IMdl_distiller_api : public
    mi::base::Interface_declare<0x074709ef,0x11b0,0x4196,0x82,0x1c,0xab,0x64,0x1a,0xa2,0x50,0xdb>
{
public:
    virtual Size get_target_count() const = 0;

    virtual const char* get_target_name(Size index) const = 0;

    virtual ICompiled_material* distill_material(
        const ICompiled_material* material,
        const char* target,
        const IMap* distiller_options = nullptr,
        Sint32* errors = nullptr) const = 0;

    virtual const IBaker* create_baker(
        const ICompiled_material* material,
        const char* path,
        Baker_resource resource = BAKE_ON_CPU,
        Uint32 gpu_device_id = 0) const = 0;

    virtual Size get_required_module_count(const char* target) const = 0;

    virtual const char* get_required_module_name(const char* target, Size index) const = 0;

    virtual const char* get_required_module_code(const char* target, Size index) const = 0;
};

class IBaker : public
    mi::base::Interface_declare<0x4dba1b1d,0x8fce,0x43d9,0x80,0xa7,0xa2,0x24,0xf3,0x1e,0xdc,0xe7>
{
public:
    virtual const char* get_pixel_type() const = 0;

    virtual const char* get_type_name() const = 0;

    virtual bool is_uniform() const = 0;

    virtual Sint32 bake_texture(ICanvas* texture, Uint32 samples = 1) const = 0;

    virtual Sint32 bake_texture(
        ICanvas* texture,
        Float32 min_u,
        Float32 max_u,
        Float32 min_v,
        Float32 max_v,
        Float32 animation_time,
        Uint32 samples) const = 0;

    virtual Sint32 bake_texture_with_constant_detection(
        ICanvas* texture, IData* constant, bool& is_constant, Uint32 samples) const = 0;

    virtual Sint32 bake_texture_with_constant_detection(
        ICanvas* texture,
        IData* constant,
        bool& is_constant,
        Float32 min_u,
        Float32 max_u,
        Float32 min_v,
        Float32 max_v,
        Float32 animation_time,
        Uint32 samples) const = 0;

    virtual Sint32 bake_constant(IData* constant, Uint32 samples = 1) const = 0;
};

} // namespace neuraylib
} // namespace mi

#endif // MI_NEURAYLIB_IMDL_DISTILLER_H
