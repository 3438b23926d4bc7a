// Listing the materials of an MDL module file: its directory becomes a search path, the
// module is loaded into the SDK's database and its material names are read back.
#include "mdlimport/MdlCatalogue.h"

#include <cctype>
#include <string>

#include "matcore/FileDiagnosis.h"
#include "matcore/Reporting.h"
#include "mdlimport/MdlImport.h"
#include "mdlimport/MdlSdk.h"
#include "platform/QorFramework.h"

namespace mdlimport {

namespace {

using Vis::FindingSeverity;

// SearchSubString's mode that finds the last occurrence.
constexpr std::int32_t kSearchBackward = 2;
// load_module's answer for a name it does not take as a module name (our arguments are
// otherwise always valid).
constexpr mi::Sint32 kInvalidModuleName = -1;
constexpr std::int32_t kReadAccess = 4;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Reports a file that cannot be read, the plainest reason a listing finds nothing, with why.
bool ReportedUnreadable(const QorUnicodeString& path) {
    const std::optional<matcore::FileProblem> problem = matcore::DiagnoseFile(std::filesystem::path(path.CastToCharPtr()));
    if (problem) {
        matcore::Report(FindingSeverity::Error, problem->code, std::string(), problem->message);
        return true;
    }
    if (_QorFileAccess(path, kReadAccess, 0) >= 0) return false;
    matcore::Report(FindingSeverity::Error, "file.unreadable", std::string(),
                    "the host's access test refuses to let it be read");
    return true;
}

// Why a listing loaded nothing, for its report: a file that cannot be read, a file name the
// SDK does not take as a module name, or whatever the SDK said.
void ReportUnloadedModule(const QorUnicodeString& path, const MdlModuleNames& module, mi::Sint32 result,
                          const MdlErrorTrail& trail, const mi::neuraylib::IMdl_execution_context* context) {
    if (ReportedUnreadable(path)) return;
    const std::string stem = module.stem.CastToCharPtr();
    if (result == kInvalidModuleName) {
        matcore::Report(FindingSeverity::Error, "file.mdl_module_name", std::string(),
                        "the MDL SDK does not take \"" + stem +
                            "\" as a module name: the file name without \".mdl\" must be an MDL identifier "
                            "(a letter, then letters, digits or underscores, and no reserved word); rename the "
                            "file to \"" + SuggestedMdlModuleStem(stem) + ".mdl\"");
        return;
    }
    matcore::Report(FindingSeverity::Error, "mdl.module_not_loaded", std::string(),
                    "the MDL SDK cannot load the module " + std::string(module.moduleName.CastToCharPtr()) + ": " +
                        trail.Reason(context, "no reason given"));
}

}  // namespace

std::string SuggestedMdlModuleStem(const std::string& stem) {
    std::string suggestion;
    for (const char c : stem) {
        if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_') {
            suggestion += c;
        } else if (suggestion.empty() || suggestion.back() != '_') {
            // A run of characters an identifier cannot hold becomes one underscore.
            suggestion += '_';
        }
    }
    if (suggestion.empty() || suggestion == "_") return "material_module";
    if (!IsAsciiLetter(suggestion.front())) {
        suggestion.insert(0, suggestion.front() == '_' ? "m" : "m_");
    } else if (suggestion == stem) {
        // Shaped like an identifier and still refused: a reserved word.
        suggestion.insert(0, "m_");
    }
    return suggestion;
}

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
    // The SDK answers these names with its own standard module, whatever file the folder
    // holds: the file would list that module's materials (none) as its own.
    static const char* const kStandardModules[] = {"std", "limits", "anno", "state", "math",
                                                   "tex", "df",     "debug", "base"};
    const std::string stem = module.stem.CastToCharPtr();
    for (const char* standard : kStandardModules) {
        if (stem != standard) continue;
        if (matcore::Reporting()) {
            matcore::Report(FindingSeverity::Error, "file.mdl_module_name", std::string(),
                            "\"" + stem + "\" is the name of a standard MDL module, which the MDL SDK loads in this "
                            "file's place; rename the file to \"" + SuggestedMdlModuleStem(stem) + ".mdl\"");
        }
        return kGeneralFailure;
    }
    MdlSdk* sdk = GetMdlSdk();
    if (sdk == nullptr) return kGeneralFailure;
    if (AddMdlModulePaths(sdk, parameters.mdlSearchPaths) != kQorOk) return kGeneralFailure;
    if (AddMdlModulePath(sdk, QorUnicodeString(module.directory.CastToCharPtr())) != kQorOk) {
        // The SDK refuses a directory that does not exist, which is how a missing file
        // usually shows.
        if (matcore::Reporting()) ReportedUnreadable(path);
        return kGeneralFailure;
    }
    return RunInMdlTransaction(sdk, [&](const MdlSession& session) -> QorStatus {
        const MdlErrorTrail trail;
        const mi::Sint32 loadedResult =
            session.loader->load_module(session.transaction, module.moduleName.CastToCharPtr(), session.context);
        if (loadedResult < 0) {
            if (matcore::Reporting()) ReportUnloadedModule(path, module, loadedResult, trail, session.context);
            return kGeneralFailure;
        }
        mi::base::Handle<const mi::neuraylib::IModule> loaded(
            session.transaction->access<mi::neuraylib::IModule>(module.databaseName.CastToCharPtr()));
        if (!loaded) {
            if (matcore::Reporting()) {
                matcore::Report(FindingSeverity::Error, "mdl.module_not_loaded", std::string(),
                                "the MDL SDK loaded the module " + std::string(module.moduleName.CastToCharPtr()) +
                                    " but holds no module " + module.databaseName.CastToCharPtr() + ": " +
                                    trail.Reason(nullptr, "no reason given"));
            }
            return kGeneralFailure;
        }
        const mi::Size count = loaded->get_material_count();
        for (mi::Size i = 0; i < count; ++i) {
            names.emplace_back(loaded->get_material(i));
        }
        if (count == 0) {
            matcore::Report(FindingSeverity::Note, "mdl.no_materials", std::string(),
                            "the module exports no material");
        }
        return kQorOk;
    });
}

}  // namespace mdlimport
