// The baker: evaluates one expression of a compiled material over the unit square (pixel
// centres, or a fixed jittered pattern when more samples are asked for), rows spread over
// threads, or once as a constant.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "budget.h"
#include "canvas.h"
#include "compiled.h"
#include "expressions.h"
#include "eval.h"
#include "log.h"

namespace mdlsdk {

namespace {

// The threads a bake may use: MDL_SDK_THREADS when set to a positive count, as a host that
// runs several conversions side by side shares the cores out among them; otherwise every
// core. At most 16, and never more than the canvas has rows.
unsigned BakeThreads(mi::Uint32 height) {
    unsigned threads = std::thread::hardware_concurrency();
    if (const char* setting = std::getenv("MDL_SDK_THREADS"); setting != nullptr && *setting != '\0') {
        char* end = nullptr;
        const unsigned long count = std::strtoul(setting, &end, 10);
        if (*end == '\0' && count > 0) threads = static_cast<unsigned>(std::min<unsigned long>(count, 16));
    }
    return std::clamp<unsigned>(threads, 1u, std::min<unsigned>(16u, std::max(height, 1u)));
}

// The sample offsets within a pixel: the R2 low-discrepancy sequence from the centre,
// shifted so that their mean is the pixel's centre (an uncentred pattern would smear one
// neighbouring row and column into the pixel more than the other). One sample is the centre;
// any count is the same pattern every time.
std::vector<std::pair<double, double>> SampleOffsets(mi::Uint32 samples) {
    constexpr double kA1 = 0.7548776662466927, kA2 = 0.5698402909980532;
    std::vector<std::pair<double, double>> offsets(samples);
    double mean_x = 0, mean_y = 0;
    for (mi::Uint32 k = 0; k < samples; ++k) {
        offsets[k] = {std::fmod(0.5 + kA1 * k, 1.0), std::fmod(0.5 + kA2 * k, 1.0)};
        mean_x += offsets[k].first / samples;
        mean_y += offsets[k].second / samples;
    }
    for (auto& [dx, dy] : offsets) {
        dx += 0.5 - mean_x;
        dy += 0.5 - mean_y;
    }
    return offsets;
}

const char* PixelTypeOf(const std::string& type) {
    if (type == "color") return "Rgb_fp";
    if (type == "float3" || type == "double3" || type == "int3") return "Float32<3>";
    if (type == "float" || type == "double" || type == "int") return "Float32";
    if (type == "bool") return "Sint8";
    return nullptr;
}

// The type name of the constants that take what a pixel type holds (ITransaction::create).
const char* ConstantTypeOf(const char* pixel_type) {
    if (std::strcmp(pixel_type, "Rgb_fp") == 0) return "Color";
    if (std::strcmp(pixel_type, "Sint8") == 0) return "Boolean";
    return pixel_type;
}

// The first `count` floats of a value (a scalar fills them all; three floats written to one
// keep their average).
void ToFloats(const RValue& value, mi::Uint32 count, double* out) {
    if (value.n == 1 || value.n == 0) {
        for (mi::Uint32 i = 0; i < count; ++i) out[i] = value.n ? value.v[0] : 0.0;
        return;
    }
    if (count == 1) {
        double s = 0;
        for (int i = 0; i < value.n; ++i) s += value.v[i];
        out[0] = s / value.n;
        return;
    }
    for (mi::Uint32 i = 0; i < count; ++i) out[i] = i < value.n ? value.v[i] : 0.0;
}

class Baker final : public Object<mi::neuraylib::IBaker> {
public:
    Baker(Handle<const CompiledMaterial> material, std::unique_ptr<EvalPlan> plan, const char* pixel_type, std::string path)
        : m_material(std::move(material)), m_plan(std::move(plan)), m_pixel_type(pixel_type), m_path(std::move(path)) {}

    const char* get_pixel_type() const override { return m_pixel_type; }
    const char* get_type_name() const override { return ConstantTypeOf(m_pixel_type); }
    bool is_uniform() const override { return m_plan->IsUniform(); }

    mi::Sint32 bake_texture(mi::neuraylib::ICanvas* texture, mi::Uint32 samples) const override {
        return BakeTexture(texture, 0.0f, 1.0f, 0.0f, 1.0f, samples);
    }

    mi::Sint32 bake_texture(mi::neuraylib::ICanvas* texture, mi::Float32 min_u, mi::Float32 max_u, mi::Float32 min_v,
                            mi::Float32 max_v, mi::Float32 animation_time, mi::Uint32 samples) const override {
        WarnOfTime(animation_time);
        return BakeTexture(texture, min_u, max_u, min_v, max_v, samples);
    }

    mi::Sint32 bake_texture_with_constant_detection(mi::neuraylib::ICanvas* texture, mi::IData* constant,
                                                    bool& is_constant, mi::Uint32 samples) const override {
        return BakeDetectingConstants(texture, constant, is_constant, 0.0f, 1.0f, 0.0f, 1.0f, samples);
    }

    mi::Sint32 bake_texture_with_constant_detection(mi::neuraylib::ICanvas* texture, mi::IData* constant,
                                                    bool& is_constant, mi::Float32 min_u, mi::Float32 max_u,
                                                    mi::Float32 min_v, mi::Float32 max_v, mi::Float32 animation_time,
                                                    mi::Uint32 samples) const override {
        WarnOfTime(animation_time);
        return BakeDetectingConstants(texture, constant, is_constant, min_u, max_u, min_v, max_v, samples);
    }

    mi::Sint32 bake_constant(mi::IData* constant, mi::Uint32 samples) const override {
        if (!constant || samples == 0) {
            return -1;
        }
        if (ShouldFail("bake_constant")) {
            return Fail("injected fault");
        }
        double sum[3] = {0, 0, 0};
        std::string error;
        for (const auto& [dx, dy] : SampleOffsets(samples)) {
            RValue value;
            if (!m_plan->Evaluate(ShadingPoint{dx, 1.0 - dy}, &value, &error)) {
                return Fail(error);
            }
            double floats[3];
            ToFloats(value, 3, floats);
            for (int c = 0; c < 3; ++c) sum[c] += floats[c];
        }
        for (double& s : sum) s /= samples;
        return StoreConstant(constant, sum);
    }

private:
    // The stand-in's state has no animation: every time is time 0.
    static void WarnOfTime(mi::Float32 animation_time) {
        if (animation_time != 0.0f) {
            Log(mi::base::MESSAGE_SEVERITY_WARNING, "DIST", "baking at animation time 0: the baker evaluates no other time");
        }
    }

    mi::Sint32 BakeDetectingConstants(mi::neuraylib::ICanvas* texture, mi::IData* constant, bool& is_constant,
                                      mi::Float32 min_u, mi::Float32 max_u, mi::Float32 min_v, mi::Float32 max_v,
                                      mi::Uint32 samples) const {
        if (!texture || !constant) {
            return -1;
        }
        if (is_uniform()) {
            const mi::Sint32 result = bake_constant(constant, samples);
            is_constant = result == 0;
            return result;
        }
        const mi::Sint32 result = BakeTexture(texture, min_u, max_u, min_v, max_v, samples);
        is_constant = false;
        auto* canvas = dynamic_cast<Canvas*>(texture);
        if (result != 0 || !canvas) {
            return result;
        }
        // A texture whose pixels are all the first one's is that constant.
        const mi::Uint32 components = canvas->Components();
        const float* first = canvas->PixelAt(0, 0);
        for (mi::Uint32 y = 0; y < canvas->get_resolution_y(); ++y) {
            for (mi::Uint32 x = 0; x < canvas->get_resolution_x(); ++x) {
                if (!std::equal(first, first + components, canvas->PixelAt(x, y))) return 0;
            }
        }
        double value[3] = {first[0], components > 1 ? first[1] : first[0], components > 1 ? first[2] : first[0]};
        const mi::Sint32 stored = StoreConstant(constant, value);
        is_constant = stored == 0;
        return stored;
    }

    mi::Sint32 BakeTexture(mi::neuraylib::ICanvas* texture, mi::Float32 min_u, mi::Float32 max_u, mi::Float32 min_v,
                           mi::Float32 max_v, mi::Uint32 samples) const {
        auto* canvas = dynamic_cast<Canvas*>(texture);
        if (!canvas || samples == 0) {
            return -1;
        }
        const mi::Uint32 components = canvas->Components();
        if (components == 0) {
            return -2;
        }
        if (ShouldFail("bake_texture")) {
            return Fail("injected fault");
        }
        const mi::Uint32 width = canvas->get_resolution_x(), height = canvas->get_resolution_y();
        std::atomic<mi::Uint32> next_row{0};
        std::atomic<bool> failed{false};
        std::mutex error_mutex;
        std::string first_error;
        const budget::Deadline deadline;
        const auto offsets = SampleOffsets(samples);
        auto work = [&] {
            std::string error;
            for (mi::Uint32 y = next_row++; y < height && !failed; y = next_row++) {
                if (deadline.Expired()) {
                    std::lock_guard<std::mutex> lock(error_mutex);
                    if (!failed.exchange(true)) first_error = budget::Exceeded("the bake", "time limit");
                    return;
                }
                for (mi::Uint32 x = 0; x < width; ++x) {
                    double sum[3] = {0, 0, 0};
                    for (const auto& [dx, dy] : offsets) {
                        // Canvas rows run top to bottom, as image files and the host's pixel
                        // images do, while v = 0 is the bottom of an image: row 0 is at the top.
                        const ShadingPoint point{min_u + (max_u - min_u) * ((x + dx) / width),
                                                 min_v + (max_v - min_v) * (1.0 - (y + dy) / height)};
                        RValue value;
                        if (!m_plan->Evaluate(point, &value, &error)) {
                            std::lock_guard<std::mutex> lock(error_mutex);
                            if (!failed.exchange(true)) first_error = error;
                            return;
                        }
                        double floats[3];
                        ToFloats(value, components, floats);
                        for (mi::Uint32 c = 0; c < components; ++c) sum[c] += floats[c];
                    }
                    float* pixel = canvas->PixelAt(x, y);
                    for (mi::Uint32 c = 0; c < components; ++c) pixel[c] = static_cast<float>(sum[c] / samples);
                }
            }
        };
        const unsigned threads = BakeThreads(height);
        std::vector<std::thread> pool;
        for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
        return failed ? Fail(first_error) : 0;
    }

    // Writes a baked value into the constant of the interface it has; -4 when it has none
    // that takes numbers.
    mi::Sint32 StoreConstant(mi::IData* constant, const double sum[3]) const {
        Handle<mi::IColor> color(constant->get_interface<mi::IColor>());
        if (color) {
            color->set_value(mi::math::Color{static_cast<float>(sum[0]), static_cast<float>(sum[1]),
                                             static_cast<float>(sum[2]), 1.0f});
            return 0;
        }
        Handle<mi::IFloat32_3> vector(constant->get_interface<mi::IFloat32_3>());
        if (vector) {
            vector->set_value(mi::Float32_3{static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2])});
            return 0;
        }
        Handle<mi::INumber> number(constant->get_interface<mi::INumber>());
        if (number) {
            // A colour or vector written to a number keeps its average.
            const bool scalar = std::string(m_pixel_type) == "Float32" || std::string(m_pixel_type) == "Sint8";
            const double v = scalar ? sum[0] : (sum[0] + sum[1] + sum[2]) / 3.0;
            Handle<mi::IBoolean> boolean(constant->get_interface<mi::IBoolean>());
            if (boolean) {
                number->set_value(v != 0.0);
            } else {
                number->set_value(static_cast<mi::Float32>(v));
            }
            return 0;
        }
        return -4;
    }

    mi::Sint32 Fail(const std::string& error) const {
        Log(mi::base::MESSAGE_SEVERITY_ERROR, "DIST", "baking '" + m_path + "' failed: " + error);
        return -3;
    }

    Handle<const CompiledMaterial> m_material;  // keeps the temporaries the plan reads
    std::unique_ptr<EvalPlan> m_plan;
    const char* m_pixel_type;
    std::string m_path;
};

}  // namespace

const mi::neuraylib::IBaker* CreateBaker(const CompiledMaterial* material, const std::string& path, std::string* error) {
    const mi::neuraylib::IExpression* e = material->Resolve(path);
    if (!e) {
        *error = "no such path";
        return nullptr;
    }
    const char* pixel_type = PixelTypeOf(TypeName(e));
    if (!pixel_type) {
        *error = "a '" + TypeName(e) + "' cannot be baked";
        return nullptr;
    }
    std::unique_ptr<EvalPlan> plan = EvalPlan::Create(e, material, error);
    if (!plan) {
        return nullptr;
    }
    return new Baker(mi::base::make_handle_dup(material), std::move(plan), pixel_type, path);
}

}  // namespace mdlsdk
