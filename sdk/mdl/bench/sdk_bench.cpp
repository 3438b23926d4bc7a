// Benchmarks of the MDL SDK stand-in: loading the largest public module, and baking a
// textured row at 1024 x 1024 with 4 samples per pixel.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <mi/mdl_sdk.h>
#include <mi/neuraylib/imdl_distiller_api.h>
#include <mdl_standin/control.h>

namespace {

using mi::base::Handle;

// The started SDK of the process.
mi::neuraylib::INeuray* Sdk() {
    static mi::neuraylib::INeuray* neuray = [] {
        void* library = ::dlopen(MDL_SDK_BIN_DIR "/libmdl_sdk.so", RTLD_NOW | RTLD_LOCAL);
        auto* factory = library ? reinterpret_cast<Mi_standin_factory_function*>(::dlsym(library, mdl_standin::kFactorySymbol)) : nullptr;
        if (!factory) return static_cast<mi::neuraylib::INeuray*>(nullptr);
        Handle<mi::base::IInterface> made(factory(mi::neuraylib::INeuray::IID()));
        auto* n = made->get_interface<mi::neuraylib::INeuray>();
        Handle<mi::neuraylib::IMdl_compiler> compiler(n->get_api_component<mi::neuraylib::IMdl_compiler>());
        compiler->load_plugin_library(MDL_SDK_BIN_DIR "/nv_freeimage.so");
        n->start(true);
        compiler->add_module_path(MDL_SDK_TEST_DATA_DIR "/mdl_sdk");
        return n;
    }();
    return neuray;
}

Handle<mi::neuraylib::ITransaction> NewTransaction() {
    Handle<mi::neuraylib::IDatabase> database(Sdk()->get_api_component<mi::neuraylib::IDatabase>());
    Handle<mi::neuraylib::IScope> scope(database->get_global_scope());
    return Handle<mi::neuraylib::ITransaction>(scope->create_transaction());
}

void LoadLargestModule(benchmark::State& state) {
    if (!Sdk()) {
        state.SkipWithError("no SDK");
        return;
    }
    Handle<mi::neuraylib::IMdl_compiler> compiler(Sdk()->get_api_component<mi::neuraylib::IMdl_compiler>());
    const auto bytes = std::filesystem::file_size(MDL_SDK_TEST_DATA_DIR "/mdl_sdk/core_definitions.mdl");
    for (auto _ : state) {
        Handle<mi::neuraylib::ITransaction> transaction = NewTransaction();
        benchmark::DoNotOptimize(compiler->load_module(transaction.get(), "::core_definitions", nullptr));
        transaction->abort();  // loaded anew next time
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(LoadLargestModule)->Unit(benchmark::kMillisecond);

void BakeTexturedRow(benchmark::State& state) {
    if (!Sdk()) {
        state.SkipWithError("no SDK");
        return;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("mdl_sdk_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<unsigned char> noise(512 * 512 * 3);
    std::mt19937 random(7);
    for (auto& b : noise) b = static_cast<unsigned char>(random());
    stbi_write_png((dir / "noise.png").c_str(), 512, 512, 3, noise.data(), 512 * 3);
    std::ofstream((dir / "bench_textured.mdl").string())
        << "mdl 1.7;\nimport ::df::*;\nimport ::base::*;\nimport ::tex::*;\n"
           "export material m() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(\n"
           "  tint: base::file_texture(texture_2d(\"noise.png\", tex::gamma_srgb)).tint)));\n";
    Handle<mi::neuraylib::IMdl_compiler> compiler(Sdk()->get_api_component<mi::neuraylib::IMdl_compiler>());
    compiler->add_module_path(dir.c_str());
    Handle<mi::neuraylib::ITransaction> transaction = NewTransaction();
    compiler->load_module(transaction.get(), "::bench_textured", nullptr);
    Handle<const mi::neuraylib::IMaterial_definition> definition(
        transaction->access<mi::neuraylib::IMaterial_definition>("mdl::bench_textured::m"));
    Handle<mi::neuraylib::IMaterial_instance> instance(definition->create_material_instance(nullptr, nullptr));
    Handle<mi::neuraylib::ICompiled_material> compiled(instance->create_compiled_material(0, nullptr));
    Handle<mi::neuraylib::IMdl_distiller_api> distiller(Sdk()->get_api_component<mi::neuraylib::IMdl_distiller_api>());
    Handle<mi::neuraylib::ICompiled_material> distilled(distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, nullptr));
    Handle<const mi::neuraylib::IBaker> baker(distiller->create_baker(distilled.get(), "surface.scattering.layer.tint",
                                                                      mi::neuraylib::BAKE_ON_CPU, 0));
    Handle<mi::neuraylib::IImage_api> images(Sdk()->get_api_component<mi::neuraylib::IImage_api>());
    const mi::Uint32 size = static_cast<mi::Uint32>(state.range(0));
    Handle<mi::neuraylib::ICanvas> canvas(images->create_canvas("Rgb_fp", size, size, 0, 0, 1, false, 0.0f));
    if (!baker || !canvas) {
        state.SkipWithError("no baker");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(baker->bake_texture(canvas.get(), 4));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * size * size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size * size * 12);
    transaction->commit();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BakeTexturedRow)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
