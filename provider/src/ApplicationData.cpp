// The application data handed back to the host, and its physical scale.
#include "provider/MaterialProvider.h"

namespace Vis {

// One reference on a material, shared by every copy of the data that holds it.
struct ExtMaterialApplicationData::SharedMaterial {
    explicit SharedMaterial(VisMaterial* m) : material(m) {}
    ~SharedMaterial() { material->Release(); }
    SharedMaterial(const SharedMaterial&) = delete;
    SharedMaterial& operator=(const SharedMaterial&) = delete;
    VisMaterial* material;
};

std::shared_ptr<ExtMaterialApplicationData::SharedMaterial> ExtMaterialApplicationData::Share() const {
    // A material stored straight into the field gets its shared owner on first copy.
    if (material != nullptr && (owner_ == nullptr || owner_->material != material)) {
        owner_ = std::make_shared<SharedMaterial>(material);
    }
    return owner_;
}

ExtMaterialApplicationData::ExtMaterialApplicationData(const ExtMaterialApplicationData& other)
    : material(other.material), textureSizes(other.textureSizes), owner_(other.Share()) {}

ExtMaterialApplicationData& ExtMaterialApplicationData::operator=(
    const ExtMaterialApplicationData& other) {
    if (this == &other) return *this;
    // Take the new share before giving up the old one: both may be the same material.
    std::shared_ptr<SharedMaterial> share = other.Share();
    VisMaterial* taken = other.material;
    GiveUpMaterial();
    material = taken;
    owner_ = std::move(share);
    textureSizes.clear();
    textureSizes.insert(other.textureSizes.begin(), other.textureSizes.end());
    return *this;
}

ExtMaterialApplicationData::~ExtMaterialApplicationData() {
    textureSizes.clear();
    GiveUpMaterial();
}

void ExtMaterialApplicationData::reset() {
    textureSizes.clear();
    GiveUpMaterial();
}

void ExtMaterialApplicationData::AdoptMaterial(VisMaterial* created) {
    GiveUpMaterial();
    if (created == nullptr) return;
    owner_ = std::make_shared<SharedMaterial>(created);
    material = created;
}

void ExtMaterialApplicationData::GiveUpMaterial() {
    // A material that was stored directly in the field, bypassing AdoptMaterial, has
    // this data as its only holder.
    if (material != nullptr && (owner_ == nullptr || owner_->material != material)) {
        material->Release();
    }
    owner_.reset();
    material = nullptr;
}

const QorMathVector2Df ExtMaterialApplicationData::GetSomePhysicalScale() const {
    const QorMathVector2Df unit(1.0f, 1.0f);
    if (material == nullptr) return unit;
    VisMaterialModel* model = material->GetMaterialModel();
    if (model == nullptr) return unit;
    static const char* const kPbrKeys[] = {"albedo", "specular", "normal"};
    static const char* const kCarPaintKeys[] = {"btf_flakes", "clearcoat_normal", "brdf_colors"};
    const char* const* keys =
        model->GetTypeDesc().type == kTalvernPbrModelType ? kPbrKeys : kCarPaintKeys;
    for (int i = 0; i < 3; ++i) {
        auto found = textureSizes.find(model->GetParameterIndex(QorUnicodeString(keys[i])));
        if (found != textureSizes.end() && found->second.x > 1.0f) {
            return QorMathVector2Df(found->second.x, found->second.y);
        }
    }
    return unit;
}

}  // namespace Vis
