// Builders of the AxF stand-in's container model.
#include "AxFModelBuilders.h"

#include <cstddef>
#include <utility>

namespace axfmodel {

axfstandin::Texture DataTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                std::int32_t channels, std::vector<float> data, std::int32_t depth) {
    axfstandin::Texture t;
    t.name = name;
    t.width = width;
    t.height = height;
    t.depth = depth;
    t.channels = channels;
    t.data = std::move(data);
    return t;
}

axfstandin::Texture FilledTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                  std::vector<float> texel, std::int32_t depth) {
    const auto channels = static_cast<std::int32_t>(texel.size());
    std::vector<float> data;
    const std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                               static_cast<std::size_t>(depth);
    data.reserve(texels * texel.size());
    for (std::size_t i = 0; i < texels; ++i) data.insert(data.end(), texel.begin(), texel.end());
    return DataTexture(name, width, height, channels, std::move(data), depth);
}

axfstandin::Texture RampTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                std::int32_t channels, float step, std::int32_t depth) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(depth) * static_cast<std::size_t>(channels);
    std::vector<float> data(count);
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<float>(i) * step;
    return DataTexture(name, width, height, channels, std::move(data), depth);
}

axfstandin::Representation MakeRepresentation(const std::string& className,
                                              const std::string& profile,
                                              std::vector<axfstandin::Texture> textures) {
    axfstandin::Representation rep;
    rep.className = className;
    rep.profile = {profile, 1};
    rep.sizeMM = {100.0f, 50.0f};
    rep.textures = std::move(textures);
    return rep;
}

axfstandin::Representation SvbrdfRepresentation(std::vector<axfstandin::Texture> textures) {
    return MakeRepresentation(kSvbrdfClass, kSvbrdfProfile, std::move(textures));
}

axfstandin::Representation CarPaintRepresentation(std::vector<axfstandin::Texture> textures) {
    axfstandin::Representation rep = MakeRepresentation(kCarPaintClass, kCarPaintProfile, std::move(textures));
    rep.compatible = {{kCarPaintProfile, 1, "CCRefract"}};
    return rep;
}

axfstandin::Representation VolumetricRepresentation(std::vector<axfstandin::Texture> textures) {
    return MakeRepresentation(kVolumetricClass, kVolumetricProfile, std::move(textures));
}

axfstandin::Preview FilledPreview(std::int32_t width, std::int32_t height, std::int32_t channels,
                                  float value) {
    axfstandin::Preview p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.data.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                      static_cast<std::size_t>(channels),
                  value);
    return p;
}

axfstandin::Property IntProperty(const std::string& name, std::int32_t value) {
    axfstandin::Property p;
    p.name = name;
    p.type = axfstandin::PropertyType::Int;
    p.ints = {value};
    return p;
}

axfstandin::Property IntArrayProperty(const std::string& name, std::vector<std::int32_t> values) {
    axfstandin::Property p;
    p.name = name;
    p.type = axfstandin::PropertyType::IntArray;
    p.ints = std::move(values);
    return p;
}

axfstandin::Property FloatProperty(const std::string& name, float value) {
    axfstandin::Property p;
    p.name = name;
    p.type = axfstandin::PropertyType::Float;
    p.floats = {value};
    return p;
}

axfstandin::Property FloatArrayProperty(const std::string& name, std::vector<float> values) {
    axfstandin::Property p;
    p.name = name;
    p.type = axfstandin::PropertyType::FloatArray;
    p.floats = std::move(values);
    return p;
}

axfstandin::Material MakeMaterial(const std::string& name,
                                  std::vector<axfstandin::Representation> representations) {
    axfstandin::Material m;
    m.name = name;
    m.representations = std::move(representations);
    return m;
}

axfstandin::File SingleRepresentationFile(axfstandin::Representation representation,
                                          const std::string& materialName) {
    axfstandin::File file;
    file.materials.push_back(MakeMaterial(materialName, {std::move(representation)}));
    return file;
}

}  // namespace axfmodel
