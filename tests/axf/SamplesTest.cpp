// The bundled SVBRDF samples: each manifest packs, lists and converts through the provider,
// and the full sample reaches every parameter the SVBRDF mapping writes.
#include <fstream>
#include <set>

#include "AxFFixtures.h"
#include "TestPaths.h"
#include "axfpack/Manifest.h"
#include "hoststandin/Materials.h"

namespace axffixture {
namespace {

using hoststandin::TextureOf;

class Samples : public AxFImportTest {
protected:
    // The model of a manifest under samples/axf, or an empty file (and a failure).
    axfstandin::File Load(const std::string& name) {
        axfstandin::File file;
        const std::filesystem::path path = testpaths::SourceDir() / "samples" / "axf" / name;
        std::ifstream in(path);
        EXPECT_TRUE(in) << path;
        std::string error;
        EXPECT_TRUE(axfpack::ParseManifest(nlohmann::json::parse(in), path.parent_path(), file, error)) << error;
        return file;
    }

    // Lists the packed file and converts every convertible record, expecting success and no
    // parameter name the model lacks; returns the names set on the first material.
    std::set<std::string> ConvertAll(const axfstandin::File& file, Vis::MaterialFileInfoList& records) {
        Vis::MaterialProvider provider;
        records = provider.SetFile(ToQor(Write(file)));
        std::set<std::string> firstSet;
        for (const Vis::MaterialFileInfoPtr& record : records) {
            if (record->GetFileType() != Vis::kFileTypeAxF) continue;
            SCOPED_TRACE(record->GetName().CastToCharPtr());
            Vis::ExtMaterialApplicationData data;
            EXPECT_EQ(provider.CreateMaterialFromFile(record, data), kQorOk);
            EXPECT_EQ(RecordOf(data.material).GetUnknownNames(), std::vector<std::string>{});
            if (record != records.front()) continue;
            const hoststandin::Model& model = ModelOf(data.material->GetMaterialModel());
            for (std::int32_t i = 0; i < model.GetParameterCount(); ++i)
                if (RecordOf(data.material).GetRecord(i).kind != ValueKind::None) firstSet.insert(model.GetParameterName(i));
        }
        return firstSet;
    }
};

TEST_F(Samples, FullSvbrdfReachesEveryParameter) {
    Vis::MaterialFileInfoList records;
    const std::set<std::string> set = ConvertAll(Load("svbrdf_full.json"), records);
    ASSERT_EQ(records.size(), 1u);
    const std::set<std::string> written = {
        "metallic", "ior", "albedo", "cutoutOpacity", "transparency", "specular", "specularTint", "roughness",
        "anisotropy", "anisotropyRotation", "normal", "clearcoat", "clearcoatNormal", "displacement", "sheenColor"};
    EXPECT_EQ(set, written);
}

TEST_F(Samples, TexturedSvbrdfConverts) {
    Vis::MaterialFileInfoList records;
    const std::set<std::string> set = ConvertAll(Load("svbrdf_textured.json"), records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->GetFileType(), Vis::kFileTypeAxF);
    EXPECT_NE(TextureOf(records[0]->GetPreview()), nullptr);
    EXPECT_EQ(set.count("albedo"), 1u);
}

TEST_F(Samples, ThreeMaterialsListWithTheirPlaceholder) {
    Vis::MaterialFileInfoList records;
    ConvertAll(Load("three_materials.json"), records);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->GetIndex(), 0);
    EXPECT_EQ(records[1]->GetIndex(), -1);
    EXPECT_EQ(records[1]->GetFileType(), Vis::kFileTypeUnconvertible);
    EXPECT_EQ(records[2]->GetIndex(), 2);
}

}  // namespace
}  // namespace axffixture
