// The application data handed back to the host: shared ownership of its material, and
// its physical scale.
#include "matcore/ApplicationData.h"

#include "matcore/HostModels.h"

namespace Vis {

namespace {

using MaterialShare = std::shared_ptr<matcore::HostPtr<VisMaterial>>;

// A shared owner of one reference on material. The shared block is made before the
// reference moves into it, so a failed allocation leaves the reference where it was.
MaterialShare ShareReference(VisMaterial* material) {
    auto share = std::make_shared<matcore::HostPtr<VisMaterial>>();
    share->reset(material);
    return share;
}

// Whether owner holds the reference on material (and not on one it held before).
bool Holds(const MaterialShare& owner, const VisMaterial* material) {
    return owner != nullptr && owner->get() == material;
}

}  // namespace

ExtMaterialApplicationData::SharedMaterial ExtMaterialApplicationData::Share() const {
    // A material stored straight into the field gets its shared owner on first copy.
    if (material != nullptr && !Holds(owner_, material)) owner_ = ShareReference(material);
    return owner_;
}

ExtMaterialApplicationData::ExtMaterialApplicationData(const ExtMaterialApplicationData& other)
    : material(other.material), textureSizes(other.textureSizes), owner_(other.Share()) {}

ExtMaterialApplicationData& ExtMaterialApplicationData::operator=(
    const ExtMaterialApplicationData& other) {
    if (this == &other) return *this;
    // Take the new share before giving up the old one: both may be the same material.
    SharedMaterial share = other.Share();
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
    owner_ = ShareReference(created);
    material = created;
}

void ExtMaterialApplicationData::GiveUpMaterial() {
    // A material that was stored directly in the field, bypassing AdoptMaterial, has
    // this data as its only holder.
    if (material != nullptr && !Holds(owner_, material)) {
        const matcore::HostPtr<VisMaterial> onlyReference(material);  // given up here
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
        model->GetTypeDesc().type == matcore::kTalvernPbrModelType ? kPbrKeys : kCarPaintKeys;
    for (int i = 0; i < 3; ++i) {
        auto found = textureSizes.find(model->GetParameterIndex(QorUnicodeString(keys[i])));
        if (found != textureSizes.end() && found->second.x > 1.0f) {
            return QorMathVector2Df(found->second.x, found->second.y);
        }
    }
    return unit;
}

}  // namespace Vis
