// Statement bodies of user functions, the linear evaluation of shared subexpressions, and the
// resource budget of loading, compiling and baking, on modules generated per case.
#include <cmath>
#include <functional>
#include <set>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <zlib.h>

#include <mi/neuraylib/imdl_distiller_api.h>

#include "sdk_fixture.h"

namespace mdlsdk_test {
namespace {

using mi::neuraylib::ICompiled_material;
using mi::neuraylib::IExpression;

constexpr const char* kHeader = "mdl 1.7;\nimport ::df::*;\nimport ::state::*;\nimport ::base::*;\nimport ::tex::*;\n";
constexpr const char* kBudgetMessage = "exceeds the resource budget";

// A material whose diffuse tint is the grey `value` (an MDL float expression).
std::string GreyMaterial(const std::string& name, const std::string& value) {
    return "export material " + name + "() = material(surface: material_surface(scattering:\n"
           "    df::diffuse_reflection_bsdf(tint: color(" + value + "))));\n";
}

class EvaluationTest : public SdkWithModules {
protected:
    mi::Sint32 LoadModule(const std::string& name, const std::string& source) {
        m_dir.Write(name + ".mdl", source);
        return Load(m_transaction.get(), "::" + name);
    }

    // The compiled material "mdl::<module>::<material>", or null (the reason is logged).
    Handle<ICompiled_material> Compile(const std::string& module, const std::string& material) {
        return CompileMaterial("mdl::" + module + "::" + material);
    }

    // The tint of `material` baked into `width` x 1 "Float32" pixels (the mean of its three
    // components), one sample at each pixel centre u = (x + 0.5) / width.
    std::vector<float> BakeTint(const ICompiled_material* material, mi::Uint32 width) {
        Handle<mi::neuraylib::IMdl_distiller_api> distiller((*neuray)->get_api_component<mi::neuraylib::IMdl_distiller_api>());
        Handle<const mi::neuraylib::IBaker> baker(
            distiller->create_baker(material, "surface.scattering.tint", mi::neuraylib::BAKE_ON_CPU, 0));
        EXPECT_TRUE(baker) << (Errors().empty() ? "" : Errors().back());
        if (!baker) return {};
        Handle<mi::neuraylib::IImage_api> images((*neuray)->get_api_component<mi::neuraylib::IImage_api>());
        Handle<mi::neuraylib::ICanvas> canvas(images->create_canvas("Float32", width, 1, 0, 0, 1, false, 0.0f));
        EXPECT_EQ(baker->bake_texture(canvas.get(), 1), 0) << (Errors().empty() ? "" : Errors().back());
        Handle<const mi::neuraylib::ITile> tile(static_cast<const mi::neuraylib::ICanvas*>(canvas.get())->get_tile(0, 0, 0));
        const auto* pixels = static_cast<const float*>(tile->get_data());
        return std::vector<float>(pixels, pixels + width);
    }

    // Whether some logged message (any severity) contains `text`.
    static bool Logged(const std::string& text) {
        for (const auto& m : (*logger)->messages) {
            if (m.text.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

// The expressions of a compiled material, each counted once however often it is reached:
// the size of its DAG, which sharing keeps linear in the source.
std::size_t DistinctExpressions(const ICompiled_material* material) {
    std::set<const IExpression*> seen;
    std::vector<Handle<const IExpression>> work;
    Handle<const IExpression> body(material->get_body());
    work.push_back(body);
    for (mi::Size i = 0; i < material->get_temporary_count(); ++i) {
        work.push_back(Handle<const IExpression>(material->get_temporary(i)));
    }
    while (!work.empty()) {
        Handle<const IExpression> e = work.back();
        work.pop_back();
        if (!seen.insert(e.get()).second) continue;
        auto call = e.get_interface<const mi::neuraylib::IExpression_direct_call>();
        if (!call) continue;
        Handle<const mi::neuraylib::IExpression_list> args(call->get_arguments());
        for (mi::Size i = 0; i < args->get_size(); ++i) {
            work.push_back(Handle<const IExpression>(args->get_expression(i)));
        }
    }
    return seen.size();
}

// Each function is called with the texture coordinate u, so it is evaluated per pixel; the
// expected values are computed here, in C++, from the same definition.
struct StatementCase {
    const char* name;
    const char* function;  // defines f; the material's tint is color(f(u))
    const char* call;      // the call, with "u" for the texture coordinate
    std::function<double(double)> expected;
};

TEST_F(EvaluationTest, StatementBodiesEvaluateLikeTheirDefinitions) {
    const StatementCase cases[] = {
        {"constant_square", "float f(float x) { return x * x; }", "f(0.5)", [](double) { return 0.25; }},
        {"square", "float f(float x) { float y = x * x; return y; }", "f(u)", [](double u) { return u * u; }},
        {"compound_operators", "float f(float x) { float y = x; y += 1; y *= 3; y -= x; y /= 4; return y; }", "f(u)",
         [](double u) { return ((u + 1) * 3 - u) / 4; }},
        {"branches_per_sample",
         "float f(float x) { if (x < 0.25) return 0.125; float y = x; if (x > 0.75) { y = 1.0; } else { y -= 0.25; }\n"
         "  return y; }",
         "f(u)", [](double u) { return u < 0.25 ? 0.125 : (u > 0.75 ? 1.0 : u - 0.25); }},
        {"for_break_continue",
         "float f(float x) { float s = 0; for (int i = 0; i < 10; ++i) { if (i == 2) continue; if (i == 5) break;\n"
         "  s += x * i; } return s / 8; }",
         "f(u)", [](double u) { return u * (0 + 1 + 3 + 4) / 8; }},
        {"while_and_do",
         "float f(float x) { int k = 3; float p = 1; while (k > 0) { p *= x; k--; } do { p += 1; } while (false);\n"
         "  return p / 2; }",
         "f(u)", [](double u) { return (u * u * u + 1) / 2; }},
        {"switch_on_a_constant",
         "float f(float x, int n) { switch (n) { case 1: return x; case 2: return x / 2; default: return 0; } }",
         "f(u, 2)", [](double u) { return u / 2; }},
        {"fields_and_elements",
         "float f(float x) { float3 v(x); v.y = 2 * x; float[3] a; a[1] = v.y + v.x; a[2] = a[1] - v.z; return a[2] / 2; }",
         "f(u)", [](double u) { return (2 * u + u - u) / 2; }},
        {"nested_calls_and_shadowing",
         "float g(float x) { float y = x; { float y = 0.5; x = y * x; } int i = 3;\n"
         "  for (int i = 0; i < 2; ++i) y += 0.25; return y + x + i; }\n"
         "float f(float x) { return g(x) / 8; }",
         "f(u)", [](double u) { return (u + 0.5 + 0.5 * u + 3) / 8; }},
    };
    constexpr mi::Uint32 kWidth = 8;
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string call = c.call;
        const std::size_t at = call.find('u');
        if (at != std::string::npos) call.replace(at, 1, "state::texture_coordinate(0).x");
        ASSERT_EQ(LoadModule(c.name, std::string(kHeader) + c.function + "\n" + GreyMaterial("m", call)), 0)
            << (Errors().empty() ? "" : Errors().back());
        Handle<ICompiled_material> compiled = Compile(c.name, "m");
        ASSERT_TRUE(compiled) << (Errors().empty() ? "" : Errors().back());
        const std::vector<float> baked = BakeTint(compiled.get(), kWidth);
        ASSERT_EQ(baked.size(), kWidth);
        for (mi::Uint32 x = 0; x < kWidth; ++x) {
            EXPECT_NEAR(baked[x], c.expected((x + 0.5) / kWidth), 1e-6) << "pixel " << x;
        }
    }
}

TEST_F(EvaluationTest, StatementBodiesTheStandInCannotRunAreRefusedWithTheReason) {
    const struct {
        const char* name;
        const char* function;
        const char* reason;
    } cases[] = {
        {"no_return", "float f(float x) { if (x > 0.5) return 1.0; }", "can end without returning a value"},
        {"varying_loop", "float f(float x) { float y = x; while (y < 1) y *= 2; return y; }",
         "a loop condition that is not a constant"},
        {"endless_loop", "float f(float x) { float y = x; while (true) y += 1; return y; }", kBudgetMessage},
        {"varying_break", "float f(float x) { float y = 0; for (int i = 0; i < 4; ++i) { if (x > 0.5) break; y += x; }\n"
                          "  return y; }",
         "under a condition that is not a constant"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LoadModule(c.name, std::string(kHeader) + c.function + "\n" +
                                         GreyMaterial("m", "f(state::texture_coordinate(0).x)")),
                  0);
        (*logger)->messages.clear();
        EXPECT_FALSE(Compile(c.name, "m"));
        EXPECT_TRUE(Logged(c.reason)) << (Errors().empty() ? "" : Errors().back());
    }
}

// A hostile input, generated: each is either refused with a message naming the budget, or
// finishes within a result bound (the size of its compiled DAG, the value it bakes). None
// asserts a time.
struct BudgetCase {
    const char* name;
    // Writes the case's files (module "::<name>" among them) under `dir`.
    std::function<void(const TempDir& dir, const std::string& name)> generate;
    mi::Sint32 load_result;  // what load_module returns
    bool compiles;           // whether material "m" compiles
    // A bound of its compiled DAG: expressions beyond those of a material with a constant tint.
    std::size_t extra_expressions;
    std::function<double(double)> tint;  // the baked value at u, or empty
    const char* logged;                  // a message that must be logged, or null
    mi::Sint32 distill_result = 0;       // what distilling a compiled "m" gives
};

// The signature and header chunk of a PNG of `width` x `height` pixels, and nothing after
// them (the CRC is left zero: the decoders read the header before they check it).
std::string PngHeader(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += std::string("\0\0\0\x0dIHDR", 8);
    for (const std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xff);
    }
    png += static_cast<char>(bit_depth);
    png += static_cast<char>(colour_type);
    return png + std::string(3, '\0') + std::string(4, '\0');
}

// Module `n` with material "m" reading the texture file n.png (written with `png`), 0.5 plus
// its mono.
void WriteTextureMaterial(const TempDir& d, const std::string& n, const std::string& png) {
    d.Write(n + ".png", png);
    d.Write(n + ".mdl", std::string(kHeader) +
                            GreyMaterial("m", "base::file_texture(texture_2d(\"" + n + ".png\")).mono + 0.5"));
}

// n bsdfs, each an even mix of the one before with itself: 2^n lobes on the paths from the
// top, though the compiled material shares each bsdf.
std::string MixedWithItself(int n) {
    std::string lets = "let {\n    bsdf b0 = df::diffuse_reflection_bsdf(tint: color(0.5));\n";
    for (int i = 1; i <= n; ++i) {
        const std::string previous = "b" + std::to_string(i - 1);
        lets += "    bsdf b" + std::to_string(i) + " = df::normalized_mix(df::bsdf_component[](df::bsdf_component(0.5, " +
                previous + "), df::bsdf_component(0.5, " + previous + ")));\n";
    }
    return std::string(kHeader) + "export material m() = " + lets + "} in material(surface: material_surface(scattering: b" +
           std::to_string(n) + "));\n";
}

// n functions, each calling the one before twice: 2^n calls when inlined without sharing.
std::string TwiceCalled(int n, const std::string& argument) {
    std::string s = std::string(kHeader) + "float f0(float x) = x * 0.5 + 0.25;\n";
    for (int i = 1; i <= n; ++i) {
        s += "float f" + std::to_string(i) + "(float x) = f" + std::to_string(i - 1) + "(x) * 0.5 + f" +
             std::to_string(i - 1) + "(x) * 0.5;\n";
    }
    return s + GreyMaterial("m", "f" + std::to_string(n) + "(" + argument + ")");
}

TEST_F(EvaluationTest, HostileInputsAreRefusedOrStayWithinTheirBounds) {
    const std::string u = "state::texture_coordinate(0).x";
    auto constant = [](double v) { return [v](double) { return v; }; };
    const BudgetCase cases[] = {
        {"twice_called_constant", [](const TempDir& d, const std::string& n) { d.Write(n + ".mdl", TwiceCalled(40, "0.5")); },
         0, true, 0, constant(0.5), nullptr},
        {"twice_called_varying", [&](const TempDir& d, const std::string& n) { d.Write(n + ".mdl", TwiceCalled(40, u)); },
         0, true, 40 * 8, [](double x) { return x * 0.5 + 0.25; }, nullptr},
        {"chained_lets",
         [&](const TempDir& d, const std::string& n) {
             std::string lets = "let { float a0 = " + u + ";";
             for (int i = 1; i <= 60; ++i) {
                 lets += " float a" + std::to_string(i) + " = a" + std::to_string(i - 1) + " * 0.5 + a" +
                         std::to_string(i - 1) + " * 0.5;";
             }
             d.Write(n + ".mdl", std::string(kHeader) + GreyMaterial("m", lets + " } in a60"));
         },
         0, true, 60 * 8, [](double x) { return x; }, nullptr},
        {"large_array",
         [](const TempDir& d, const std::string& n) {
             std::string array = "float[](";
             for (int i = 0; i < 100000; ++i) array += i ? ",0.5" : "0.5";
             d.Write(n + ".mdl", std::string(kHeader) + GreyMaterial("m", array + ")[99999]"));
         },
         0, true, 100000 + 8, constant(0.5), nullptr},
        {"variant_chain",
         [](const TempDir& d, const std::string& n) {
             std::string s = std::string(kHeader) +
                             "export material v0(float w = 0.5) = material(surface: material_surface(scattering:\n"
                             "    df::diffuse_reflection_bsdf(tint: color(w))));\n";
             for (int i = 1; i <= 10000; ++i) {
                 s += "export material v" + std::to_string(i) + "(*) = v" + std::to_string(i - 1) + "(w: " +
                      (i == 10000 ? "0.25" : "0.5") + ");\n";
             }
             d.Write(n + ".mdl", s + "export material m(*) = v10000();\n");
         },
         0, true, 0, constant(0.25), nullptr},
        {"doubling_arguments",
         [&](const TempDir& d, const std::string& n) {
             // Each level calls the one below with two different arguments: no sharing helps.
             std::string s = std::string(kHeader) + "float g0(float x) = x;\n";
             for (int i = 1; i <= 40; ++i) {
                 s += "float g" + std::to_string(i) + "(float x) = g" + std::to_string(i - 1) + "(x * 0.5) + g" +
                      std::to_string(i - 1) + "(x * 0.25);\n";
             }
             d.Write(n + ".mdl", s + GreyMaterial("m", "g40(" + u + ")"));
         },
         0, false, 0, {}, kBudgetMessage},
        {"import_chain",
         [](const TempDir& d, const std::string& n) {
             constexpr int kLength = 300;
             for (int i = 0; i < kLength; ++i) {
                 const std::string next = i + 1 < kLength ? "import ::" + n + std::to_string(i + 1) + "::*;\n" : "";
                 d.Write(n + std::to_string(i) + ".mdl", "mdl 1.7;\n" + next + "export float v" + std::to_string(i) + "() = 0.5;\n");
             }
             d.Write(n + ".mdl", std::string(kHeader) + "import ::" + n + "0::*;\n" + GreyMaterial("m", "0.5"));
         },
         -2, false, 0, {}, kBudgetMessage},
        // PNG headers alone: each is refused before any pixel is decoded.
        {"huge_image",  // 16384 x 16384 16-bit RGBA: within the pixel cap, 2 GiB of pixels
         [](const TempDir& d, const std::string& n) { WriteTextureMaterial(d, n, PngHeader(16384, 16384, 16, 6)); },
         0, true, 32, constant(0.5), kBudgetMessage},
        {"image_past_pixel_cap",  // 32768 x 16384 8-bit grey: 2^29 pixels
         [](const TempDir& d, const std::string& n) { WriteTextureMaterial(d, n, PngHeader(32768, 16384, 8, 0)); },
         0, true, 32, constant(0.5), kBudgetMessage},
        {"mixed_with_itself_deep",  // 2^20 lobes on the paths
         [](const TempDir& d, const std::string& n) { d.Write(n + ".mdl", MixedWithItself(20)); },
         0, true, 20 * 8, {}, "the distillation exceeds the resource budget (65536 steps)", -4},
        {"mixed_with_itself_within",  // 2^10: the distillation walks them all
         [](const TempDir& d, const std::string& n) { d.Write(n + ".mdl", MixedWithItself(10)); },
         0, true, 10 * 8, {}, nullptr, 0},
        {"fifo_texture",
         [](const TempDir& d, const std::string& n) {
             ASSERT_EQ(::mkfifo((d.Path() + "/" + n + ".png").c_str(), 0600), 0);
             d.Write(n + ".mdl", std::string(kHeader) +
                                     GreyMaterial("m", "base::file_texture(texture_2d(\"" + n + ".png\")).mono + 0.5"));
         },
         0, true, 32, constant(0.5), "not a regular file"},
    };
    ASSERT_EQ(LoadModule("plain", std::string(kHeader) + GreyMaterial("m", "0.5")), 0);
    Handle<ICompiled_material> plain = Compile("plain", "m");
    ASSERT_TRUE(plain);
    const std::size_t baseline = DistinctExpressions(plain.get());
    Handle<mi::neuraylib::IMdl_distiller_api> distiller((*neuray)->get_api_component<mi::neuraylib::IMdl_distiller_api>());
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.generate(m_dir, c.name);
        (*logger)->messages.clear();
        ASSERT_EQ(Load(m_transaction.get(), std::string("::") + c.name), c.load_result)
            << (Errors().empty() ? "" : Errors().back());
        if (c.load_result < 0) {
            EXPECT_TRUE(Logged(c.logged)) << (Errors().empty() ? "" : Errors().back());
            continue;
        }
        Handle<ICompiled_material> compiled = Compile(c.name, "m");
        ASSERT_EQ(static_cast<bool>(compiled), c.compiles) << (Errors().empty() ? "" : Errors().back());
        if (compiled) {
            EXPECT_LE(DistinctExpressions(compiled.get()), baseline + c.extra_expressions);
            mi::Sint32 distilled = 1;
            Handle<ICompiled_material> result(distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, &distilled));
            EXPECT_EQ(distilled, c.distill_result) << (Errors().empty() ? "" : Errors().back());
            EXPECT_EQ(static_cast<bool>(result), c.distill_result == 0);
        }
        if (compiled && c.tint) {
            constexpr mi::Uint32 kWidth = 4;
            const std::vector<float> baked = BakeTint(compiled.get(), kWidth);
            ASSERT_EQ(baked.size(), kWidth);
            for (mi::Uint32 x = 0; x < kWidth; ++x) {
                EXPECT_NEAR(baked[x], c.tint((x + 0.5) / kWidth), 1e-6) << "pixel " << x;
            }
        }
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged)) << (Errors().empty() ? "" : Errors().back());
        }
    }
}

// An 8-bit grey PNG of width x height pixels, every row alike, column x of grey `grey(x)`.
// Its rows deflate to about a thousandth of their size, so even 8192 x 8192 stays small.
std::string GreyPng(std::uint32_t width, std::uint32_t height, const std::function<unsigned char(std::uint32_t)>& grey) {
    auto big_endian = [](std::uint32_t v) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
        return out;
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        const auto crc = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
        return big_endian(static_cast<std::uint32_t>(data.size())) + body + big_endian(crc);
    };
    std::string row(1, '\0');  // filter type none
    for (std::uint32_t x = 0; x < width; ++x) row += static_cast<char>(grey(x));
    z_stream stream{};
    EXPECT_EQ(::deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    std::string compressed;
    unsigned char buffer[1 << 16];
    for (std::uint32_t y = 0; y < height; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            ::deflate(&stream, flush);
            compressed.append(reinterpret_cast<const char*>(buffer), sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    ::deflateEnd(&stream);
    const std::string header = big_endian(width) + big_endian(height) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", "");
}

// The texel `grey` of an 8-bit file as the SDK reads it: scaled to [0, 1] and, for a gamma
// mode that decodes sRGB, raised to the power 2.2 (in double, from the float).
float ReadGrey(unsigned char grey, bool srgb) {
    const float stored = static_cast<float>(grey) / 255.0f;
    return srgb ? static_cast<float>(std::pow(static_cast<double>(stored), 2.2)) : stored;
}

// tex::lookup_float of the texture `file` (gamma mode `gamma`) at (u, 0.5).
std::string Lookup(const std::string& file, const std::string& gamma) {
    return "tex::lookup_float(texture_2d(\"" + file + "\", ::tex::" + gamma +
           "), float2(state::texture_coordinate(0).x, 0.5))";
}

// An 8192 x 8192 8-bit texture decodes in its own pixel type: 4 bytes a pixel in the SDK's
// image cache (256 MiB, not the 2 GiB of float copies), and its lookups read the values of
// the file, decoded from sRGB or not by the gamma mode.
TEST_F(EvaluationTest, LargeEightBitTexturesKeepTheirPixelType) {
    constexpr std::uint32_t kSize = 8192;
    const unsigned char bands[4] = {40, 100, 160, 220};  // one per quarter of the columns
    const std::string png = GreyPng(kSize, kSize, [&](std::uint32_t x) { return bands[x / (kSize / 4)]; });
    EXPECT_LT(png.size(), std::size_t{1} << 20);
    m_dir.Write("large.png", png);
    const struct {
        const char* gamma;
        bool srgb;
    } cases[] = {{"gamma_default", true}, {"gamma_linear", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gamma);
        const std::string module = std::string("large_") + c.gamma;
        ASSERT_EQ(LoadModule(module, std::string(kHeader) + GreyMaterial("m", Lookup("large.png", c.gamma))), 0);
        Handle<ICompiled_material> compiled = Compile(module, "m");
        ASSERT_TRUE(compiled) << (Errors().empty() ? "" : Errors().back());
        const std::uint64_t before = library->Hooks().CachedImageBytes();
        // Pixel centres u = 1/8, 3/8, 5/8, 7/8: one in each band, away from its edges.
        const std::vector<float> baked = BakeTint(compiled.get(), 4);
        EXPECT_EQ(library->Hooks().CachedImageBytes() - before, std::uint64_t{kSize} * kSize * 4);
        ASSERT_EQ(baked.size(), 4u);
        for (int x = 0; x < 4; ++x) {
            EXPECT_FLOAT_EQ(baked[x], ReadGrey(bands[x], c.srgb)) << "pixel " << x;
        }
    }
}

// The byte limits of decoded images, lowered through the test hook to a few 4 x 4 textures
// of 64 bytes each, restored however the test ends.
class ImageLimitsTest : public EvaluationTest {
protected:
    void TearDown() override {
        library->Hooks().SetImageLimits(0, 0);
        EvaluationTest::TearDown();
    }

    // A 4 x 4 texture of one grey.
    void WriteTexture(const std::string& name, unsigned char grey) {
        m_dir.Write(name + ".png", GreyPng(4, 4, [grey](std::uint32_t) { return grey; }));
    }

    // The tint of material "m" of `module`, baked at one pixel (a new plan each time).
    float BakeOne(const std::string& module) {
        Handle<ICompiled_material> compiled = Compile(module, "m");
        EXPECT_TRUE(compiled) << (Errors().empty() ? "" : Errors().back());
        if (!compiled) return -1.0f;
        const std::vector<float> baked = BakeTint(compiled.get(), 1);
        return baked.empty() ? -1.0f : baked[0];
    }
};

// One plan reading three textures where two fit: the third is refused with the budget's
// message and reads 0; with the default restored all three are read.
TEST_F(ImageLimitsTest, ImagesPastThePlanBudgetReadZero) {
    const float grey = ReadGrey(51, false);
    std::string sum;
    for (const char* name : {"plan_a", "plan_b", "plan_c"}) {
        WriteTexture(name, 51);
        sum += (sum.empty() ? "" : " + ") + Lookup(std::string(name) + ".png", "gamma_linear");
    }
    ASSERT_EQ(LoadModule("plan", std::string(kHeader) + GreyMaterial("m", sum)), 0);
    library->Hooks().SetImageLimits(128, 0);
    (*logger)->messages.clear();
    EXPECT_FLOAT_EQ(BakeOne("plan"), grey + grey);
    EXPECT_TRUE(Logged("exceeds the resource budget (128 bytes of decoded images per expression)"))
        << (Errors().empty() ? "" : Errors().back());
    // An image larger than the whole plan budget is not even decoded.
    WriteTexture("plan_d", 51);
    ASSERT_EQ(LoadModule("plan_single", std::string(kHeader) + GreyMaterial("m", Lookup("plan_d.png", "gamma_linear"))), 0);
    library->Hooks().SetImageLimits(32, 0);
    (*logger)->messages.clear();
    EXPECT_FLOAT_EQ(BakeOne("plan_single"), 0.0f);
    EXPECT_TRUE(Logged("(64 bytes decoded) exceeds the resource budget (32 bytes)"))
        << (Errors().empty() ? "" : Errors().back());
    library->Hooks().SetImageLimits(0, 0);
    EXPECT_FLOAT_EQ(BakeOne("plan"), grey + grey + grey);
}

// A cache of two textures drops the least recently used: after a, b, a, c it holds a and c.
// Which it holds shows once the files change on disk: a cached image reads as it was
// decoded, a dropped one is decoded again.
TEST_F(ImageLimitsTest, TheCacheDropsTheLeastRecentlyUsedImage) {
    library->Hooks().SetImageLimits(0, 128);
    for (const char* name : {"lru_a", "lru_b", "lru_c"}) {
        WriteTexture(name, 51);
        ASSERT_EQ(LoadModule(name, std::string(kHeader) +
                                       GreyMaterial("m", Lookup(std::string(name) + ".png", "gamma_linear"))),
                  0);
    }
    const float before = ReadGrey(51, false), after = ReadGrey(102, false);
    for (const char* name : {"lru_a", "lru_b", "lru_a", "lru_c"}) {
        SCOPED_TRACE(name);
        EXPECT_FLOAT_EQ(BakeOne(name), before);
        EXPECT_LE(library->Hooks().CachedImageBytes(), 128u);
    }
    WriteTexture("lru_a", 102);
    WriteTexture("lru_b", 102);
    EXPECT_FLOAT_EQ(BakeOne("lru_a"), before);  // still cached
    EXPECT_FLOAT_EQ(BakeOne("lru_b"), after);   // dropped, decoded again
    EXPECT_EQ(library->Hooks().CachedImageBytes(), 128u);
}

// The wall-clock limit, reached (through the test hook) at the first check of each kind of
// work: the work is refused with the budget's message and the SDK's failure code.
TEST_F(EvaluationTest, WorkPastItsTimeLimitIsRefused) {
    ASSERT_EQ(LoadModule("timed", std::string(kHeader) + GreyMaterial("m", "state::texture_coordinate(0).x")), 0);
    Handle<ICompiled_material> compiled = Compile("timed", "m");
    ASSERT_TRUE(compiled);
    Handle<mi::neuraylib::IMdl_distiller_api> distiller((*neuray)->get_api_component<mi::neuraylib::IMdl_distiller_api>());
    Handle<const mi::neuraylib::IBaker> baker(
        distiller->create_baker(compiled.get(), "surface.scattering.tint", mi::neuraylib::BAKE_ON_CPU, 0));
    ASSERT_TRUE(baker);
    Handle<mi::neuraylib::IImage_api> images((*neuray)->get_api_component<mi::neuraylib::IImage_api>());
    Handle<mi::neuraylib::ICanvas> canvas(images->create_canvas("Float32", 4, 4, 0, 0, 1, false, 0.0f));
    m_dir.Write("timed_load.mdl", std::string(kHeader) + GreyMaterial("m", "0.5"));

    const struct {
        const char* work;
        std::function<bool()> refused;
    } cases[] = {
        {"load", [&] { return Load(m_transaction.get(), "::timed_load") == -2; }},
        {"compile", [&] { return !Compile("timed", "m"); }},
        {"bake", [&] { return baker->bake_texture(canvas.get(), 1) == -3; }},
        {"distill",
         [&] {
             mi::Sint32 errors = 0;
             Handle<ICompiled_material> result(distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, &errors));
             return !result && errors == -4;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.work);
        (*logger)->messages.clear();
        library->Hooks().ExpireAt(1);
        EXPECT_TRUE(c.refused());
        EXPECT_TRUE(Logged("exceeds the resource budget (time limit)")) << (Errors().empty() ? "" : Errors().back());
        library->Hooks().ExpireAt(0);
    }
    // Without the limit reached the same work goes through.
    EXPECT_EQ(Load(m_transaction.get(), "::timed_load"), 0);
    EXPECT_TRUE(Compile("timed", "m"));
    EXPECT_EQ(baker->bake_texture(canvas.get(), 1), 0);
    mi::Sint32 errors = -1;
    EXPECT_TRUE(Handle<ICompiled_material>(distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, &errors)));
    EXPECT_EQ(errors, 0);
}

}  // namespace
}  // namespace mdlsdk_test
