// The application data handed back to the host: shared ownership of its material, and
// its physical scale.
#include "matimport/ApplicationData.h"

#include "matcore/HostModels.h"
#include "matcore/HostPtr.h"

namespace Vis {

// The one reference on a material that copies of the application data share.
struct ExtMaterialApplicationData::MaterialOwner {
    matcore::HostPtr<VisMaterial> reference;
};

namespace {

// A shared owner of one reference on material. The shared block is made before the
// reference moves into it, so a failed allocation leaves the reference where it was.
// A template only because MaterialOwner is private to the application data, whose members
// name it.
template <typename Owner>
std::shared_ptr<Owner> ShareReference(VisMaterial* material) {
    auto share = std::make_shared<Owner>();
    share->reference.reset(material);
    return share;
}

// Whether owner holds the reference on material (and not on one it held before).
template <typename Owner>
bool Holds(const std::shared_ptr<Owner>& owner, const VisMaterial* material) {
    return owner != nullptr && owner->reference.get() == material;
}

}  // namespace

ExtMaterialApplicationData::SharedMaterial ExtMaterialApplicationData::Share() const {
    // A material stored straight into the field gets its shared owner on first copy.
    if (material != nullptr && !Holds(owner_, material))
        owner_ = ShareReference<MaterialOwner>(material);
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
    owner_ = ShareReference<MaterialOwner>(created);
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
