// Structure-aware mutation of stand-in AxF containers, for the file fuzz target.
#include "AxfModelMutator.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "axf/standin/AxFStandIn.h"

namespace fuzzaxf {
namespace {

using Random = std::minstd_rand;

// The names the import compares with, and a few near misses.
const char* const kTextureNames[] = {
    "DiffuseColor", "Fresnel", "SpecularColor", "SpecularLobe", "SpecularAmount", "AnisoRotation",
    "Normal", "ClearcoatIOR", "ClearcoatNormal", "Alpha", "Height", "BRDFcolors", "BTFflakes",
    "PhaseFuncG", "SigmaA", "SigmaS", "SpecularRoughness", "TransmissionRoughness", "IOR",
    "TransmissionColor", "diffusecolor", "Normal ", ""};
const char* const kPropertyNames[] = {"cc_no_refraction", "CT_diffuse", "CT_coeffs", "CT_F0s", "CT_spreads",
                                      "num_thetaF", "num_thetaI", "max_thetaI", "thetaFI_sliceLUT", "IOR", "ior"};
const char* const kClasses[] = {"EnergyPreservingSVBRDF", "CarPaint2", "Volumetric", "TransmissiveLayered",
                                "carpaint2", "Other"};
const char* const kProfiles[] = {"AxFEPSvbrdfGGX", "AxFCarPaint2", "AxFVolumetric", "AxFLayering",
                                 "AxFSvbsdfGGXDiracSimpleNoRefract", "AxFSvbsdfGGX", "Other"};
const char* const kTops[] = {"", "CCRefract", "CCNoRefract", "CCSimpleNoRefract", "AxFSvbsdfGGXDiracSimpleNoRefract",
                             "AxFSvbsdfGGX", "Other"};

template <typename T, std::size_t N>
const T& Pick(Random& random, const T (&items)[N]) {
    return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

int Between(Random& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
bool Coin(Random& random) { return Between(random, 0, 1) == 1; }

float Value(Random& random) {
    static const float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-30f, 1e30f, 65520.0f,
                                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
    if (Coin(random)) return Pick(random, kSpecial);
    return std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
}

std::string Name(Random& random, const char* const* names, std::size_t count) {
    switch (Between(random, 0, 7)) {
        case 0: return std::string(static_cast<std::size_t>(Between(random, 250, 300)), 'n');
        case 1: return "\xc3\x9f\xe6\x97\xa5";  // two characters outside ASCII
        default: return names[std::uniform_int_distribution<std::size_t>(0, count - 1)(random)];
    }
}

// Every texture of a representation and of its layers, so one can be picked.
std::vector<axfstandin::Texture*> Textures(axfstandin::Representation& rep) {
    std::vector<axfstandin::Texture*> all;
    for (axfstandin::Texture& t : rep.textures) all.push_back(&t);
    for (axfstandin::Layer& layer : rep.layers)
        for (axfstandin::Texture& t : layer.textures) all.push_back(&t);
    return all;
}

void FillTexture(Random& random, axfstandin::Texture& t) {
    const std::size_t count = static_cast<std::size_t>(t.width) * t.height * t.depth * t.channels;
    t.data.resize(count);
    const bool uniform = Coin(random);
    const float first = Value(random);
    for (float& v : t.data) v = uniform ? first : Value(random);
}

void MutateTexture(Random& random, const axfstandin::Representation& rep, axfstandin::Texture& t) {
    switch (Between(random, 0, 6)) {
        case 0: t.name = Name(random, kTextureNames, std::size(kTextureNames)); break;
        case 1:
            t.width = Between(random, 1, 6);
            t.height = Coin(random) ? t.width : Between(random, 1, 6);
            FillTexture(random, t);
            break;
        case 2:
            t.channels = rep.spectral && Coin(random) ? static_cast<int>(rep.wavelengths.size()) : Between(random, 1, 6);
            t.spectral.reset();
            FillTexture(random, t);
            break;
        case 3:
            t.depth = Between(random, 1, 4);
            t.array = Coin(random);
            FillTexture(random, t);
            break;
        case 4: {
            static const axfstandin::TextureType kTypes[] = {axfstandin::TextureType::Float32,
                                                             axfstandin::TextureType::Float16,
                                                             axfstandin::TextureType::UInt8};
            t.type = Pick(random, kTypes);
            break;
        }
        case 5:
            if (Coin(random)) t.sizeMM = std::make_pair(std::abs(Value(random)) * 100.0f, 1.0f + Between(random, 0, 200));
            else t.sizeMM.reset();
            break;
        default: FillTexture(random, t); break;
    }
}

void MutateProperty(Random& random, axfstandin::Property& p) {
    static const axfstandin::PropertyType kTypes[] = {axfstandin::PropertyType::Int, axfstandin::PropertyType::IntArray,
                                                      axfstandin::PropertyType::Float,
                                                      axfstandin::PropertyType::FloatArray,
                                                      axfstandin::PropertyType::String};
    if (Coin(random)) {
        p.name = Name(random, kPropertyNames, std::size(kPropertyNames));
        return;
    }
    p = axfstandin::Property{p.name, Pick(random, kTypes), {}, {}, {}};
    const bool scalar = p.type == axfstandin::PropertyType::Int || p.type == axfstandin::PropertyType::Float;
    const int count = scalar ? 1 : Between(random, 0, 70);
    for (int i = 0; i < count; ++i) {
        if (p.type == axfstandin::PropertyType::Int || p.type == axfstandin::PropertyType::IntArray)
            p.ints.push_back(Between(random, -3, 70));
        else if (p.type == axfstandin::PropertyType::String)
            p.text.push_back('a');
        else
            p.floats.push_back(Value(random));
    }
}

void MutateRepresentation(Random& random, axfstandin::Representation& rep) {
    std::vector<axfstandin::Texture*> textures = Textures(rep);
    switch (Between(random, 0, 9)) {
        case 0: rep.className = Pick(random, kClasses); break;
        case 1: rep.profile.name = Pick(random, kProfiles); break;
        case 2:
            rep.compatible = {{Pick(random, kProfiles), 1, Pick(random, kTops)}};
            if (Coin(random)) rep.compatible.push_back({Pick(random, kProfiles), Between(random, 0, 2), Pick(random, kTops)});
            break;
        case 3:
            if (rep.layers.size() < 3) {
                axfstandin::Layer layer{{Pick(random, kProfiles), 1}, {}, {}};
                if (!rep.layers.empty() && Coin(random)) layer.textures = rep.layers.front().textures;
                else layer.textures = rep.textures;
                rep.layers.push_back(std::move(layer));
            } else {
                rep.layers.pop_back();
            }
            break;
        case 4:
            if (!rep.layers.empty()) rep.layers[static_cast<std::size_t>(Between(random, 0, static_cast<int>(rep.layers.size()) - 1))].profile.name = Pick(random, kProfiles);
            break;
        case 5:
            rep.spectral = !rep.spectral;
            rep.wavelengths.clear();
            if (rep.spectral)
                for (int i = 0, n = Between(random, 1, 8); i < n; ++i) rep.wavelengths.push_back(380.0f + 50.0f * i);
            for (axfstandin::Texture* t : textures) t->spectral.reset();
            break;
        case 6:
            if (Coin(random)) rep.preview = axfstandin::Preview{Between(random, 1, 3), Between(random, 1, 3), Between(random, 1, 5), {}};
            else rep.preview.reset();
            if (rep.preview) rep.preview->data.assign(static_cast<std::size_t>(rep.preview->width) * rep.preview->height * rep.preview->channels, Value(random));
            break;
        case 7: {
            axfstandin::Texture t = textures.empty() ? axfstandin::Texture{} : *textures.front();
            t.name = Name(random, kTextureNames, std::size(kTextureNames));
            if (t.data.empty()) FillTexture(random, t);
            (rep.layers.empty() || Coin(random) ? rep.textures : rep.layers.back().textures).push_back(std::move(t));
            break;
        }
        case 8:
            if (rep.properties.empty() || Coin(random)) rep.properties.push_back({"IOR", axfstandin::PropertyType::Float, {}, {1.5f}, {}});
            MutateProperty(random, rep.properties[static_cast<std::size_t>(Between(random, 0, static_cast<int>(rep.properties.size()) - 1))]);
            break;
        default:
            if (!textures.empty()) MutateTexture(random, rep, *textures[static_cast<std::size_t>(Between(random, 0, static_cast<int>(textures.size()) - 1))]);
            break;
    }
}

void MutateFile(Random& random, axfstandin::File& file) {
    if (file.materials.empty() || Between(random, 0, 15) == 0) {
        file.materials.push_back({"M", {}});
    }
    axfstandin::Material& material =
        file.materials[static_cast<std::size_t>(Between(random, 0, static_cast<int>(file.materials.size()) - 1))];
    switch (Between(random, 0, 11)) {
        case 0: material.name = Coin(random) ? std::string() : Name(random, kTextureNames, std::size(kTextureNames)); break;
        case 1:
            if (!material.representations.empty()) material.representations.push_back(material.representations.front());
            break;
        case 2:
            if (!material.representations.empty()) material.representations.erase(material.representations.begin());
            break;
        default:
            if (material.representations.empty()) material.representations.push_back({});
            MutateRepresentation(random, material.representations[static_cast<std::size_t>(
                                             Between(random, 0, static_cast<int>(material.representations.size()) - 1))]);
            break;
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> MutateContainer(const std::uint8_t* input, std::size_t size,
                                                         unsigned seed) {
    axfstandin::File file;
    if (!axfstandin::Deserialize(input, size, file)) return std::nullopt;
    Random random(seed);
    for (int i = 0, n = Between(random, 1, 3); i < n; ++i) MutateFile(random, file);
    try {
        return axfstandin::Serialize(file);
    } catch (const std::invalid_argument&) {
        return std::nullopt;  // a change the container cannot hold, such as a bad spectral texture
    }
}

}  // namespace fuzzaxf
