// Listing the materials of an MDL module file: its directory becomes a search path, the
// module is loaded into the SDK's database and its material names are read back.
#include "mdlimport/MdlCatalogue.h"

#include "mdlimport/MdlImport.h"
#include "mdlimport/MdlSdk.h"

namespace {
// SearchSubString's mode that finds the last occurrence.
constexpr std::int32_t kSearchBackward = 2;
}  // namespace

MdlModuleNames DeriveMdlModuleNames(const QorUnicodeString& path) {
    MdlModuleNames names;
    names.normalisedPath = path;
    names.normalisedPath.ReplaceAll("\\", "/");
    const std::int32_t slash =
        names.normalisedPath.SearchSubString("/", 0, kSearchBackward);
    names.directory = names.normalisedPath.SubString(0, slash + 1);
    // A name shorter than its extension gives a negative length, hence an empty stem.
    names.stem = names.normalisedPath.SubString(
        slash + 1,
        names.normalisedPath.GetLengthInChar() - names.directory.GetLengthInChar() - 4);
    names.moduleName = "::" + names.stem;
    names.databaseName = "mdl::" + names.stem;
    return names;
}

QorStatus ListMdlModuleMaterials(const QorUnicodeString& path,
                                 const Vis::MaterialProviderParameters& parameters,
                                 std::vector<QorUnicodeString>& names) {
    const MdlModuleNames module = DeriveMdlModuleNames(path);
    MdlSdk* sdk = GetMdlSdk();
    if (sdk == nullptr) return kGeneralFailure;
    if (AddMdlModulePaths(sdk, parameters.mdlSearchPaths) != kQorOk) return kGeneralFailure;
    if (AddMdlModulePath(sdk, QorUnicodeString(module.directory.CastToCharPtr())) != kQorOk) {
        return kGeneralFailure;
    }
    return RunInMdlTransaction(sdk, [&](const MdlSession& session) -> QorStatus {
        if (session.compiler->load_module(session.transaction, module.moduleName.CastToCharPtr(),
                                          session.context) < 0) {
            return kGeneralFailure;
        }
        mi::base::Handle<const mi::neuraylib::IModule> loaded(
            session.transaction->access<mi::neuraylib::IModule>(module.databaseName.CastToCharPtr()));
        if (!loaded) return kGeneralFailure;
        const mi::Size count = loaded->get_material_count();
        for (mi::Size i = 0; i < count; ++i) {
            names.emplace_back(loaded->get_material(i));
        }
        return kQorOk;
    });
}
