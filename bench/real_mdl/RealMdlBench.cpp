// The MDL row of the benchmark report on a real MDL SDK (release 2025, distiller included):
// a module of textured materials converted through the material provider at the default
// bake resolution, and the module's own share of that time: everything but the SDK's
// distillation and bake calls. Those calls are timed where the module makes them, through
// the SDK's distiller interface: the process-wide SDK state is given an INeuray that hands
// out a distiller which forwards every call to the real one and times it, so the conversion
// itself runs unchanged. Run in a host folder beside the SDK's library and plug-ins
// (scripts/bench.sh assembles it when it finds a real SDK).
#include <benchmark/benchmark.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <mi/mdl_sdk.h>

#include "BenchRow.h"
#include "mdlimport/MdlMaterial.h"
#include "mdlimport/MdlSdk.h"
#include "matimport/MaterialProvider.h"

using namespace mdlimport;

namespace {

namespace fs = std::filesystem;
using mi::base::Handle;
using mi::neuraylib::IBaker;
using mi::neuraylib::ICanvas;
using mi::neuraylib::ICompiled_material;
using mi::neuraylib::IMdl_distiller_api;
using mi::neuraylib::INeuray;
using Clock = std::chrono::steady_clock;

constexpr int kTextureSide = 256;

// Seconds spent inside the SDK's distillation and bake calls since the last reset.
double sdkSeconds = 0.0;

// Adds the time f takes to sdkSeconds and returns what f returns.
template <class F>
auto TimedCall(F&& f) {
    const auto start = Clock::now();
    struct Add {
        Clock::time_point start;
        ~Add() { sdkSeconds += std::chrono::duration<double>(Clock::now() - start).count(); }
    } add{start};
    return f();
}

class TimedBaker final : public mi::base::Interface_implement<IBaker> {
public:
    explicit TimedBaker(const IBaker* real) : real_(real) {}
    const char* get_pixel_type() const override { return real_->get_pixel_type(); }
    const char* get_type_name() const override { return real_->get_type_name(); }
    bool is_uniform() const override { return TimedCall([&] { return real_->is_uniform(); }); }
    mi::Sint32 bake_texture(ICanvas* texture, mi::Uint32 samples) const override {
        return TimedCall([&] { return real_->bake_texture(texture, samples); });
    }
    mi::Sint32 bake_texture(ICanvas* texture, mi::Float32 minU, mi::Float32 maxU, mi::Float32 minV, mi::Float32 maxV,
                            mi::Float32 time, mi::Uint32 samples) const override {
        return TimedCall([&] { return real_->bake_texture(texture, minU, maxU, minV, maxV, time, samples); });
    }
    mi::Sint32 bake_texture_with_constant_detection(ICanvas* texture, mi::IData* constant, bool& isConstant,
                                                    mi::Uint32 samples) const override {
        return TimedCall([&] { return real_->bake_texture_with_constant_detection(texture, constant, isConstant, samples); });
    }
    mi::Sint32 bake_texture_with_constant_detection(ICanvas* texture, mi::IData* constant, bool& isConstant,
                                                    mi::Float32 minU, mi::Float32 maxU, mi::Float32 minV,
                                                    mi::Float32 maxV, mi::Float32 time, mi::Uint32 samples) const override {
        return TimedCall([&] {
            return real_->bake_texture_with_constant_detection(texture, constant, isConstant, minU, maxU, minV, maxV, time,
                                                               samples);
        });
    }
    mi::Sint32 bake_constant(mi::IData* constant, mi::Uint32 samples) const override {
        return TimedCall([&] { return real_->bake_constant(constant, samples); });
    }

private:
    Handle<const IBaker> real_;
};

class TimedDistiller final : public mi::base::Interface_implement<IMdl_distiller_api> {
public:
    explicit TimedDistiller(IMdl_distiller_api* real) : real_(real) {}
    mi::Size get_target_count() const override { return real_->get_target_count(); }
    const char* get_target_name(mi::Size index) const override { return real_->get_target_name(index); }
    ICompiled_material* distill_material(const ICompiled_material* material, const char* target,
                                         const mi::IMap* options, mi::Sint32* errors) const override {
        return TimedCall([&] { return real_->distill_material(material, target, options, errors); });
    }
    // The baker's creation compiles its expression: part of the bake.
    const IBaker* create_baker(const ICompiled_material* material, const char* path,
                               mi::neuraylib::Baker_resource resource, mi::Uint32 device) const override {
        const IBaker* real = TimedCall([&] { return real_->create_baker(material, path, resource, device); });
        return real != nullptr ? new TimedBaker(real) : nullptr;
    }
    mi::Size get_required_module_count(const char* target) const override {
        return real_->get_required_module_count(target);
    }
    const char* get_required_module_name(const char* target, mi::Size index) const override {
        return real_->get_required_module_name(target, index);
    }
    const char* get_required_module_code(const char* target, mi::Size index) const override {
        return real_->get_required_module_code(target, index);
    }

private:
    Handle<IMdl_distiller_api> real_;
};

// The SDK's INeuray with the timed distiller in place of its own.
class TimedNeuray final : public mi::base::Interface_implement<INeuray> {
public:
    explicit TimedNeuray(INeuray* real) : real_(mi::base::make_handle_dup(real)) {}
    mi::Uint32 get_interface_version() const override { return real_->get_interface_version(); }
    const char* get_version() const override { return real_->get_version(); }
    mi::Sint32 start(bool blocking) override { return real_->start(blocking); }
    mi::Sint32 shutdown(bool blocking) override { return real_->shutdown(blocking); }
    Status get_status() const override { return real_->get_status(); }
    mi::base::IInterface* get_api_component(const mi::base::Uuid& uuid) const override {
        mi::base::IInterface* component = real_->get_api_component(uuid);
        if (component == nullptr || uuid != IMdl_distiller_api::IID()) return component;
        Handle<IMdl_distiller_api> distiller(component->get_interface<IMdl_distiller_api>());
        component->release();
        return distiller ? static_cast<IMdl_distiller_api*>(new TimedDistiller(distiller.extract())) : nullptr;
    }
    mi::Sint32 register_api_component(const mi::base::Uuid& uuid, mi::base::IInterface* component) override {
        return real_->register_api_component(uuid, component);
    }
    mi::Sint32 unregister_api_component(const mi::base::Uuid& uuid) override {
        return real_->unregister_api_component(uuid);
    }
    INeuray* Real() const { return real_.get(); }

private:
    Handle<INeuray> real_;
};

// A folder of its own under the system's temporary folder, removed at the end.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "matimport_real_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Reproducible pixels, varying in every channel.
std::vector<unsigned char> Pixels(int channels, std::uint32_t seed) {
    std::vector<unsigned char> pixels(std::size_t{kTextureSide} * kTextureSide * channels);
    std::uint32_t state = seed * 2654435761u + 1;
    for (unsigned char& p : pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        p = static_cast<unsigned char>(state >> 24);
    }
    return pixels;
}

// Three textured materials of the shapes most MDL libraries have: a clear-coated tile with
// colour and roughness maps, a worn metal (metal mask, normal map) and a cut-out leaf.
fs::path WriteTexturedModule(const fs::path& folder) {
    const struct {
        const char* file;
        int channels;
    } images[] = {{"bench_colour.png", 3}, {"bench_mono.png", 1}, {"bench_normal.png", 3}};
    std::uint32_t seed = 1;
    for (const auto& image : images) {
        const std::vector<unsigned char> pixels = Pixels(image.channels, seed++);
        stbi_write_png((folder / image.file).c_str(), kTextureSide, kTextureSide, image.channels, pixels.data(),
                       kTextureSide * image.channels);
    }
    const fs::path module = folder / "bench_textured.mdl";
    std::ofstream(module) << R"(mdl 1.6;
import ::df::*;
import ::base::*;
import ::tex::*;

export material coated_tile(
    uniform texture_2d colour_map = texture_2d("bench_colour.png", tex::gamma_srgb),
    uniform texture_2d roughness_map = texture_2d("bench_mono.png", tex::gamma_linear)
) = let {
    color colour = base::file_texture(texture: colour_map).tint;
    float roughness = base::file_texture(texture: roughness_map, mono_source: base::mono_average).mono;
} in material(surface: material_surface(scattering: df::fresnel_layer(ior: 1.5,
    layer: df::microfacet_ggx_vcavities_bsdf(roughness_u: 0.02),
    base: df::custom_curve_layer(normal_reflectivity: 0.04,
        layer: df::microfacet_ggx_vcavities_bsdf(roughness_u: roughness * 0.6),
        base: df::diffuse_reflection_bsdf(tint: colour)))));

export material worn_metal(
    uniform texture_2d colour_map = texture_2d("bench_colour.png", tex::gamma_srgb),
    uniform texture_2d mask_map = texture_2d("bench_mono.png", tex::gamma_linear),
    uniform texture_2d normal_map = texture_2d("bench_normal.png", tex::gamma_linear)
) = let {
    color colour = base::file_texture(texture: colour_map).tint;
    float metal = base::file_texture(texture: mask_map, mono_source: base::mono_average).mono;
    bsdf metallic = df::microfacet_ggx_vcavities_bsdf(tint: colour, roughness_u: 0.3);
    bsdf paint = df::custom_curve_layer(normal_reflectivity: 0.04,
        layer: df::microfacet_ggx_vcavities_bsdf(roughness_u: 0.5),
        base: df::diffuse_reflection_bsdf(tint: colour));
} in material(
    surface: material_surface(scattering: df::normalized_mix(components: df::bsdf_component[](
        df::bsdf_component(weight: metal, component: metallic),
        df::bsdf_component(weight: 1.0 - metal, component: paint)))),
    geometry: material_geometry(normal: base::tangent_space_normal_texture(texture: normal_map)));

export material cut_leaf(
    uniform texture_2d colour_map = texture_2d("bench_colour.png", tex::gamma_srgb),
    uniform texture_2d mask_map = texture_2d("bench_mono.png", tex::gamma_linear)
) = material(
    surface: material_surface(scattering: df::diffuse_reflection_bsdf(
        tint: base::file_texture(texture: colour_map).tint)),
    geometry: material_geometry(
        cutout_opacity: base::file_texture(texture: mask_map, mono_source: base::mono_average).mono));
)";
    return module;
}

// Every material of the textured module converted through the provider at the default bake
// resolution, timed whole, with the time inside the SDK's distillation and bake calls; the
// row's ratio is the rest over the whole.
void ModuleShareRow(benchmark::State& state) {
    MdlSdk* sdk = GetMdlSdk();
    if (sdk == nullptr || GetMdlComponent<IMdl_distiller_api>(GetNeuray(sdk)) == nullptr) {
        state.SkipWithError("no MDL SDK with a distiller beside the program");
        return;
    }
    const Folder folder;
    const fs::path module = WriteTexturedModule(folder.Path());
    Vis::MaterialProvider provider;
    const std::vector<Vis::MaterialFileInfoPtr> records = provider.SetFile(module.c_str());
    if (records.size() != 3) {
        state.SkipWithError("the SDK does not list the three textured materials");
        return;
    }
    Handle<TimedNeuray> timed(new TimedNeuray(sdk->neuray));
    sdk->neuray = timed.get();
    double wholeSeconds = 0.0;
    double inSdkSeconds = 0.0;
    bool converted = true;
    for (auto _ : state) {
        sdkSeconds = 0.0;
        const auto start = Clock::now();
        for (const Vis::MaterialFileInfoPtr& record : records) {
            Vis::ExtMaterialApplicationData data;
            converted = provider.CreateMaterialFromFile(record, data) == kQorOk && converted;
        }
        wholeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        inSdkSeconds += sdkSeconds;
    }
    sdk->neuray = timed->Real();
    if (!converted) {
        state.SkipWithError("a textured material did not convert");
        return;
    }
    const std::string side = std::to_string(kDefaultBakeResolution);
    state.SetLabel("what=CreateMaterialFromFile on the real MDL SDK 2025, a module of 3 textured materials: the "
                   "module's own share (all but the SDK's distillation and bake calls)|size=3 materials, " +
                   side + "x" + side + "|baseline=the whole conversion|goal=0.1|per=material");
    state.counters["ratio"] = wholeSeconds > 0.0 ? (wholeSeconds - inSdkSeconds) / wholeSeconds : 0.0;
    state.counters["items"] = static_cast<double>(records.size());
}

[[maybe_unused]] const bool kRegistered = [] {
    benchmark::RegisterBenchmark("RealSdk/ModuleShare/textured", ModuleShareRow)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
    return true;
}();

}  // namespace
