// Finding, parsing and storing MDL modules. A module "::a::b" is the file a/b.mdl under the
// first module search path that has it; its imports are loaded first, into the same
// transaction, and the module's elements are stored only when all of them loaded.
#include "types.h"
#include "modules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <cstring>
#include <sys/stat.h>

#include "budget.h"
#include "builtins.h"
#include "compiled.h"
#include "definitions.h"
#include "expressions.h"
#include "log.h"
#include "parser.h"
#include "type_objects.h"

namespace mdlsdk {

namespace {

using mi::base::MESSAGE_SEVERITY_ERROR;
using mi::base::MESSAGE_SEVERITY_VERBOSE;
using mi::base::MESSAGE_SEVERITY_WARNING;

// MDL 1.x up to this x is what the SDK release stood in for reads.
constexpr int kNewestMdlMinor = 6;

// Module sources larger than this are refused before reading.
constexpr std::uint64_t kMaxModuleBytes = 64u << 20;

// The length of the UTF-8 sequence that starts at s[at], or 0 when none does (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t Utf8Length(const std::string& s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > s.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

// A package or module name: as with the SDK, any Unicode text that can be a file or folder
// name ("a$b", "matériau", "my module"), so not empty, not "." or "..", in UTF-8, without
// control characters and without the separators '/', '\' and ':'.
bool IsModuleNamePart(const std::string& s) {
    if (s.empty() || s == "." || s == "..") {
        return false;
    }
    for (std::size_t at = 0; at < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[at]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') {
            return false;
        }
        const std::size_t length = Utf8Length(s, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::vector<std::string> SplitModuleName(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t at = 2;
    while (at <= name.size()) {
        const std::size_t next = name.find("::", at);
        parts.push_back(name.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) {
            break;
        }
        at = next + 2;
    }
    return parts;
}

// Modules added with IMdl_compiler::add_builtin_module before start-up, in that order.
std::vector<std::pair<std::string, std::string>>& UserBuiltins() {
    static std::vector<std::pair<std::string, std::string>> modules;
    return modules;
}

// The source of a built-in module: one of the standard modules, or one added by the caller.
const char* BuiltinSource(const std::string& name) {
    if (const char* standard = BuiltinModuleSource(name)) return standard;
    for (const auto& [added, source] : UserBuiltins()) {
        if (added == name) return source.c_str();
    }
    return nullptr;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string JoinPath(const std::string& dir, const std::string& rel) {
    if (dir.empty()) {
        return rel;
    }
    return dir.back() == '/' ? dir + rel : dir + "/" + rel;
}

bool IsPrimitiveType(const std::string& name) {
    static const std::set<std::string> kTypes = [] {
        std::set<std::string> types = {"bool", "int", "float", "double", "color", "string", "texture_2d",
                                       "texture_3d", "texture_cube", "texture_ptex", "light_profile",
                                       "bsdf_measurement", "bsdf", "edf", "vdf", "hair_bsdf", "material",
                                       "material_surface", "material_emission", "material_volume",
                                       "material_geometry", "intensity_mode"};
        for (const char* base : {"bool", "int", "float", "double"}) {
            for (int n = 2; n <= 4; ++n) {
                types.insert(base + std::to_string(n));
                if (std::string(base) == "float" || std::string(base) == "double") {
                    for (int m = 2; m <= 4; ++m) {
                        types.insert(base + std::to_string(n) + "x" + std::to_string(m));
                    }
                }
            }
        }
        return types;
    }();
    return kTypes.count(name) != 0;
}

bool DeclaresType(const ast::Module& module, const std::string& name) {
    for (const auto& s : module.structs) {
        if (s.name == name) {
            return true;
        }
    }
    for (const auto& e : module.enums) {
        if (e.name == name) {
            return true;
        }
    }
    for (const auto& t : module.typedefs) {
        if (t.name == name) {
            return true;
        }
    }
    return false;
}

// "::a::b" for an import written in module `importer`; "." and ".." are relative to the
// importer's package.
std::string ResolveImportName(const std::string& importer, const ast::QualifiedName& name) {
    std::vector<std::string> base;
    std::size_t first = 0;
    if (!name.parts.empty() && (name.parts[0] == "." || name.parts[0] == "..")) {
        base = SplitModuleName(importer);
        base.pop_back();  // the importer itself
        if (name.parts[0] == ".." && !base.empty()) {
            base.pop_back();
        }
        first = 1;
    }
    std::string out;
    for (const auto& p : base) {
        out += "::" + p;
    }
    for (std::size_t i = first; i < name.parts.size(); ++i) {
        out += "::" + name.parts[i];
    }
    return out;
}

}  // namespace

std::string QualifiedTypeName(const ModuleData& module, const ast::TypeRef& type, const Transaction* transaction) {
    std::string name;
    const auto& parts = type.name.parts;
    if (type.name.absolute || parts.size() > 1) {
        name = "::" + type.name.ToString().substr(type.name.absolute ? 2 : 0);
    } else if (IsPrimitiveType(parts[0])) {
        name = parts[0];
    } else if (DeclaresType(*module.syntax, parts[0])) {
        name = module.mdl_name + "::" + parts[0];
    } else {
        name = parts[0];
        for (const auto& import : module.syntax->imports) {
            const std::string imported = ResolveImportName(module.mdl_name, import.module);
            const bool named = std::find(import.names.begin(), import.names.end(), parts[0]) != import.names.end();
            bool declares = false;
            if (!named && import.wildcard && transaction) {
                auto data = FindModuleData(*transaction, "mdl" + imported);
                declares = data && DeclaresType(*data->syntax, parts[0]);
            }
            if (named || declares) {
                name = imported + "::" + parts[0];
                break;
            }
        }
    }
    if (type.is_array) {
        if (type.array_size && type.array_size->kind == ast::ExprKind::IntLiteral) {
            name += "[" + std::to_string(type.array_size->int_value) + "]";
        } else if (!type.deferred_size.empty()) {
            name += "[<" + type.deferred_size + ">]";
        } else {
            name += "[]";
        }
    }
    return name;
}

namespace {

std::string FunctionDbName(const ModuleData& module, const ast::Function& function,
                           const std::vector<std::string>& parameter_types) {
    std::string name = "mdl" + module.mdl_name + "::" + function.name + "(";
    for (std::size_t i = 0; i < parameter_types.size(); ++i) {
        AppendListItem(name, i != 0, parameter_types[i]);
    }
    return name + ")";
}

// Whether `type` names a struct of this module declared in the material category, the type of
// an MDL 1.9 declarative material.
bool IsMaterialCategoryStruct(const ast::Module& module, const ast::TypeRef& type) {
    if (type.is_array || type.name.parts.size() != 1) return false;
    for (const ast::Struct& s : module.structs) {
        if (s.name == type.name.parts[0]) return InMaterialCategory(s);
    }
    return false;
}

// Makes the elements of a parsed module and hands each to `put`.
template <class Put>
void StoreModuleElements(const std::shared_ptr<ModuleData>& data, const Transaction* transaction, Put put) {
    const ast::Module& syntax = *data->syntax;
    for (std::size_t i = 0; i < syntax.materials.size(); ++i) data->material_names[syntax.materials[i].name].push_back(i);
    for (std::size_t i = 0; i < syntax.functions.size(); ++i) data->function_names[syntax.functions[i].name].push_back(i);
    std::vector<Handle<const mi::base::IInterface>> elements;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < syntax.materials.size(); ++i) {
        const ast::Material& m = syntax.materials[i];
        if (m.exported) {
            data->materials.emplace_back("mdl" + data->mdl_name + "::" + m.name, i);
        }
    }
    std::vector<std::vector<std::string>> function_types(syntax.functions.size());
    for (std::size_t i = 0; i < syntax.functions.size(); ++i) {
        const ast::Function& f = syntax.functions[i];
        for (const auto& p : f.parameters) {
            function_types[i].push_back(QualifiedTypeName(*data, p.type, transaction));
        }
        if (f.exported) {
            data->functions.emplace_back(FunctionDbName(*data, f, function_types[i]), i);
            if (IsMaterialCategoryStruct(syntax, f.return_type)) {
                data->declarative.emplace_back("mdl" + data->mdl_name + "::" + f.name, i);
            }
        }
    }
    std::shared_ptr<const ModuleData> shared = data;
    RegisterModuleTypes(shared);
    put(data->db_name, Handle<const mi::base::IInterface>(new ModuleElement(shared)));
    for (const auto& [db_name, index] : data->materials) {
        std::vector<std::string> types;
        for (const auto& p : syntax.materials[index].parameters) {
            types.push_back(QualifiedTypeName(*data, p.type, transaction));
        }
        put(db_name, Handle<const mi::base::IInterface>(new MaterialDefinition(shared, index, db_name, std::move(types))));
    }
    for (const auto& [db_name, index] : data->declarative) {
        put(db_name, Handle<const mi::base::IInterface>(
                         new MaterialDefinition(shared, index, db_name, function_types[index], true)));
    }
    for (const auto& [db_name, index] : data->functions) {
        const std::string return_type = QualifiedTypeName(*data, syntax.functions[index].return_type, transaction);
        put(db_name, Handle<const mi::base::IInterface>(
                         new FunctionDefinition(shared, index, db_name, return_type, function_types[index])));
    }
}

class Loader {
public:
    Loader(Transaction& transaction, const std::vector<std::string>& paths, mi::neuraylib::IMdl_execution_context* context)
        : m_transaction(transaction), m_paths(paths), m_context(context) {}

    // `importer` names the file and position of the import that asked for the module (none
    // for the module the caller asked for). With `given_source` the module is made of that
    // text instead of a file (load_module_from_string).
    mi::Sint32 Load(const std::string& name, const std::string& importer, const ast::SourcePos* import_pos,
                    const std::string* given_source = nullptr) {
        const std::string where =
            import_pos ? importer + ":" + std::to_string(import_pos->line) + ":" + std::to_string(import_pos->column) + ": "
                       : std::string();
        if (!IsValidModuleName(name)) {
            return Error(-1, where + "invalid module name '" + name + "'");
        }
        const std::string db_name = "mdl" + name;
        if (const mi::base::IInterface* existing = m_transaction.Find(db_name)) {
            const auto* module = dynamic_cast<const ModuleElement*>(existing);
            if (!module) {
                return Error(-3, where + "the database name '" + db_name + "' is taken by an element that is no module");
            }
            // As the SDK counts them, the built-in modules are loaded each time they are asked for.
            return module->Data()->builtin ? 0 : 1;
        }
        if (std::find(m_stack.begin(), m_stack.end(), name) != m_stack.end()) {
            return Error(-2, where + "module '" + name + "' imports itself through its imports");
        }
        // Each link of an import chain is one level of this recursion.
        if (m_stack.size() >= budget::kMaxImportDepth) {
            return Error(-2, where + budget::Exceeded("the import chain at module '" + name + "'",
                                                      std::to_string(budget::kMaxImportDepth) + " modules deep"));
        }
        if (m_deadline.Expired()) {
            return Error(-2, where + budget::Exceeded("loading module '" + name + "'", "time limit"));
        }
        std::string source;
        std::string file;
        const char* builtin = BuiltinSource(name);
        if (builtin) {
            source = builtin;
        } else if (given_source) {
            if (!FindModuleFile(name).empty()) {
                return Error(-2, "module '" + name + "' would shadow the module file '" + FindModuleFile(name) + "'");
            }
            source = *given_source;
        } else {
            file = FindModuleFile(name);
            if (file.empty()) {
                return Error(-2, where + "module '" + name + "' not found on the module search paths");
            }
            std::string why;
            if (!ReadFile(file, &source, &why)) {
                return Error(-2, where + "cannot read module '" + name + "' from '" + file + "': " + why);
            }
        }
        ParseOptions options;
        options.allow_prototypes = builtin != nullptr;
        ParseResult parsed = ParseModule(source, builtin ? name : file, options);
        if (!parsed.module) {
            return Error(-2, parsed.error.ToString());
        }
        const std::string display_file = builtin ? name : file;
        if (const std::string problem = CheckDeclarations(*parsed.module, display_file); !problem.empty()) {
            return Error(-2, problem);
        }
        if (!builtin) WarnWhenNewer(*parsed.module, display_file);
        auto data = std::make_shared<ModuleData>();
        data->mdl_name = name;
        data->db_name = db_name;
        data->file = file;
        data->builtin = builtin != nullptr;
        m_stack.push_back(name);
        for (const auto& import : parsed.module->imports) {
            const std::string imported = ResolveImportName(name, import.module);
            const mi::Sint32 result = Load(imported, display_file, &import.pos);
            if (result < 0) {
                m_stack.pop_back();
                // What failed is an import of the module: the module fails as a whole to load.
                return result == -1 ? -2 : result;
            }
            if (std::find(data->imports.begin(), data->imports.end(), "mdl" + imported) == data->imports.end()) {
                data->imports.push_back("mdl" + imported);
                data->imported.push_back(FindModuleData(m_transaction, "mdl" + imported));
            }
        }
        m_stack.pop_back();
        data->syntax = std::move(parsed.module);
        StoreModuleElements(data, &m_transaction,
                            [this](const std::string& n, const Handle<const mi::base::IInterface>& e) {
                                m_transaction.Put(n, e.get());
                            });
        Log(MESSAGE_SEVERITY_VERBOSE, "MDLC", "loaded module '" + name + "'" + (file.empty() ? "" : " from '" + file + "'"),
            m_context);
        return 0;
    }

private:
    // The file of module `name` under the first search path that has it, or "".
    std::string FindModuleFile(const std::string& name) const {
        std::string rel;
        for (const auto& part : SplitModuleName(name)) {
            rel += (rel.empty() ? "" : "/") + part;
        }
        rel += ".mdl";
        for (const auto& dir : m_paths) {
            const std::string candidate = JoinPath(dir, rel);
            if (IsRegularFile(candidate)) {
                return candidate;
            }
        }
        return {};
    }

    mi::Sint32 Error(mi::Sint32 code, const std::string& text) {
        Log(MESSAGE_SEVERITY_ERROR, "MDLC", text, m_context, code);
        return code;
    }

    // The release stood in for reads MDL up to 1.kNewestMdlMinor. Newer modules still load,
    // so that the stand-in can be tested on them, and the caller is told that the SDK itself
    // would not read them. (The built-in modules are the stand-in's own, and not checked.)
    void WarnWhenNewer(const ast::Module& module, const std::string& file) {
        if (module.version_major == 1 && module.version_minor <= kNewestMdlMinor) {
            return;
        }
        const std::string version = std::to_string(module.version_major) + "." + std::to_string(module.version_minor);
        Log(MESSAGE_SEVERITY_WARNING, "MDLC",
            Diagnostic{file, module.version_pos, "MDL " + version + " is newer than MDL 1." +
                                                     std::to_string(kNewestMdlMinor) +
                                                     ", the newest this SDK release reads"}
                .ToString(),
            m_context);
    }

    // why: the reason a read failed, the limit and the file's size when it is the size.
    static bool ReadFile(const std::string& path, std::string* out, std::string* why) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) {
            *why = std::strerror(errno);
            return false;
        }
        const std::streamoff size = in.tellg();
        if (size < 0) {
            *why = "its size cannot be told";
            return false;
        }
        if (static_cast<std::uint64_t>(size) > kMaxModuleBytes) {
            *why = std::to_string(size) + " bytes, more than the " + std::to_string(kMaxModuleBytes >> 20) +
                   " MiB a module may have";
            return false;
        }
        out->resize(static_cast<std::size_t>(size));
        in.seekg(0);
        if (!in.read(out->data(), size)) {
            *why = "it ended before its " + std::to_string(size) + " bytes were read";
            return false;
        }
        return true;
    }

    // Material names are unique in a module (a clash names the second declaration); enums
    // stay below 1000 values.
    static std::string CheckDeclarations(const ast::Module& module, const std::string& file) {
        if (module.materials.size() > budget::kMaxModuleMaterials) {
            return Diagnostic{file, module.materials[budget::kMaxModuleMaterials].pos,
                              budget::Exceeded("material '" + module.materials[budget::kMaxModuleMaterials].name + "'",
                                               std::to_string(budget::kMaxModuleMaterials) + " materials a module")}
                .ToString();
        }
        std::set<std::string> seen;
        for (const auto& m : module.materials) {
            if (!seen.insert(m.name).second) {
                return Diagnostic{file, m.pos, "redeclaration of material '" + m.name + "'"}.ToString();
            }
        }
        for (const auto& e : module.enums) {
            // The compiler numbers enum values by enum * 1000 + value.
            if (e.values.size() >= 1000) {
                return Diagnostic{file, e.pos, "enum '" + e.name + "' has more than 999 values"}.ToString();
            }
        }
        return {};
    }

    Transaction& m_transaction;
    const std::vector<std::string>& m_paths;
    mi::neuraylib::IMdl_execution_context* m_context;
    std::vector<std::string> m_stack;
    budget::Deadline m_deadline;
};

}  // namespace

bool IsValidModuleName(const std::string& name) {
    if (name.size() < 3 || name.compare(0, 2, "::") != 0) {
        return false;
    }
    for (const auto& part : SplitModuleName(name)) {
        if (!IsModuleNamePart(part)) {
            return false;
        }
    }
    return true;
}

mi::Sint32 LoadModule(Transaction& transaction, const std::string& module_name,
                      const std::vector<std::string>& search_paths, mi::neuraylib::IMdl_execution_context* context) {
    Loader loader(transaction, search_paths, context);
    return loader.Load(module_name, std::string(), nullptr);
}

mi::Sint32 LoadModuleFromString(Transaction& transaction, const std::string& module_name, const std::string& source,
                                const std::vector<std::string>& search_paths,
                                mi::neuraylib::IMdl_execution_context* context) {
    Loader loader(transaction, search_paths, context);
    return loader.Load(module_name, std::string(), nullptr, &source);
}

bool AddBuiltinModule(const std::string& name, const std::string& source) {
    if (!IsValidModuleName(name) || BuiltinSource(name)) {
        return false;
    }
    UserBuiltins().emplace_back(name, source);
    return true;
}

void InstallBuiltinModules(DatabaseState& state) {
    std::vector<std::string> names = BuiltinModuleNames();
    for (const auto& [name, source] : UserBuiltins()) names.push_back(name);
    for (const std::string& name : names) {
        ParseOptions options;
        options.allow_prototypes = true;
        ParseResult parsed = ParseModule(BuiltinSource(name), name, options);
        if (!parsed.module) {
            // Our own declarations: a failure here is a defect of the stand-in.
            Log(mi::base::MESSAGE_SEVERITY_FATAL, "MDLC", "built-in module: " + parsed.error.ToString());
            continue;
        }
        auto data = std::make_shared<ModuleData>();
        data->mdl_name = name;
        data->db_name = "mdl" + name;
        data->builtin = true;
        for (const auto& import : parsed.module->imports) {
            const std::string imported = "mdl" + ResolveImportName(name, import.module);
            if (std::find(data->imports.begin(), data->imports.end(), imported) == data->imports.end()) {
                data->imports.push_back(imported);
                const auto it = state.committed.find(imported);
                const auto* module = it == state.committed.end() ? nullptr : dynamic_cast<const ModuleElement*>(it->second.get());
                data->imported.push_back(module ? module->Data() : nullptr);
            }
        }
        data->syntax = std::move(parsed.module);
        StoreModuleElements(data, nullptr, [&state](const std::string& n, const Handle<const mi::base::IInterface>& e) {
            state.committed[n] = e;
        });
    }
}

std::shared_ptr<const ModuleData> FindModuleData(const Transaction& transaction, const std::string& db_name) {
    const auto* module = dynamic_cast<const ModuleElement*>(transaction.Find(db_name));
    return module ? module->Data() : nullptr;
}

bool ResolveDefinition(const ElementFinder& find, const std::string& name, ResolvedDefinition* out) {
    if (name.find('(') != std::string::npos) {
        if (const auto* f = dynamic_cast<const FunctionDefinition*>(find(name))) {
            *out = {name, f->ReturnTypeName()};
            return true;
        }
        for (const char* s : {"material", "material_surface", "material_emission", "material_volume", "material_geometry"}) {
            if (name == StructConstructorName(s)) {
                *out = {name, s};
                return true;
            }
        }
        return false;
    }
    if (const char* builtin = StructConstructorName(name)) {
        *out = {builtin, name};
        return true;
    }
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "[]") == 0) {
        *out = {"mdl" + std::string(name.compare(0, 2, "::") == 0 ? "" : "::") + name + "(...)", name};
        return true;
    }
    const std::size_t split = name.rfind("::");
    if (split == std::string::npos || split == 0 || name.compare(0, 2, "::") != 0) {
        return false;
    }
    const auto* module = dynamic_cast<const ModuleElement*>(find("mdl" + name.substr(0, split)));
    if (!module) {
        return false;
    }
    const ModuleData& data = *module->Data();
    const std::string simple = name.substr(split + 2);
    for (const auto& [db_name, index] : data.functions) {
        if (data.syntax->functions[index].name == simple) {
            return ResolveDefinition(find, db_name, out);
        }
    }
    for (const auto& s : data.syntax->structs) {
        if (s.name == simple) {
            std::string db = "mdl" + name + "(";
            for (std::size_t i = 0; i < s.fields.size(); ++i) {
                AppendListItem(db, i != 0, QualifiedTypeName(data, s.fields[i].type, nullptr));
            }
            *out = {db + ")", name};
            return true;
        }
    }
    return false;
}

// ---- elements

const char* ModuleElement::get_import(mi::Size i) const {
    return i < m_data->imports.size() ? m_data->imports[i].c_str() : nullptr;
}

bool InMaterialCategory(const ast::Struct& s) { return s.category == "material_category" || s.category == "::material_category"; }

const char* ModuleElement::get_material(mi::Size i) const {
    if (i < m_data->materials.size()) return m_data->materials[i].first.c_str();
    i -= m_data->materials.size();
    return i < m_data->declarative.size() ? m_data->declarative[i].first.c_str() : nullptr;
}

const char* ModuleElement::get_function(mi::Size i) const {
    return i < m_data->functions.size() ? m_data->functions[i].first.c_str() : nullptr;
}

MaterialDefinition::MaterialDefinition(std::shared_ptr<const ModuleData> data, std::size_t index, std::string db_name,
                                       std::vector<std::string> parameter_types, bool declarative)
    : m_data(std::move(data)), m_index(index), m_declarative(declarative), m_db_name(std::move(db_name)),
      m_mdl_name(m_data->mdl_name + "::" + Name()), m_type_names(std::move(parameter_types)),
      m_prototype(MaterialPrototype(*m_data, m_index, m_declarative)) {}

const char* MaterialDefinition::get_parameter_name(mi::Size i) const {
    return i < Parameters().size() ? Parameters()[i].name.c_str() : nullptr;
}

const std::string& MaterialDefinition::ParameterTypeName(mi::Size i) const {
    static const std::string kNone;
    return i < m_type_names.size() ? m_type_names[i] : kNone;
}

FunctionDefinition::FunctionDefinition(std::shared_ptr<const ModuleData> data, std::size_t index, std::string db_name,
                                       std::string return_type, std::vector<std::string> parameter_types)
    : m_data(std::move(data)), m_index(index), m_db_name(std::move(db_name)),
      m_mdl_name(m_data->mdl_name + "::" + Syntax().name), m_return_type(std::move(return_type)),
      m_type_names(std::move(parameter_types)),
      m_semantic(m_data->builtin ? SemanticOf(m_mdl_name) : DS_UNKNOWN), m_prototype(FunctionPrototype(*m_data, m_index)) {}

const char* FunctionDefinition::get_parameter_name(mi::Size i) const {
    return i < Syntax().parameters.size() ? Syntax().parameters[i].name.c_str() : nullptr;
}

const std::string& FunctionDefinition::ParameterTypeName(mi::Size i) const {
    static const std::string kNone;
    return i < m_type_names.size() ? m_type_names[i] : kNone;
}

}  // namespace mdlsdk
