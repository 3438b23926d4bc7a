// Name lookup of the compiler: materials, functions, structs, enums, constants and typedefs
// found in a module, through its imports, or by qualified name in the modules it reaches.
#include "compiler.h"

#include <algorithm>

namespace mdlsdk::compiler {

// The indices point into the list for `kind` in the module's syntax tree. One name may yield
// several, as with overloaded functions, and an empty result means not found. Materials and
// functions use the module's name index, while the other kinds are scanned.
std::vector<std::size_t> Compiler::Matches(const ModuleData& m, Kind kind, const std::string& name) {
    std::vector<std::size_t> out;
    const ast::Module& s = *m.syntax;
    auto named = [&](const auto& items, auto name_of) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (name_of(items[i]) == name) out.push_back(i);
        }
    };
    auto plain = [](const auto& item) -> const std::string& { return item.name; };
    switch (kind) {
        case Kind::Material:
        case Kind::Function: {
            const auto& index = kind == Kind::Material ? m.material_names : m.function_names;
            const auto it = index.find(name);
            if (it != index.end()) out = it->second;
            break;
        }
        case Kind::Struct: named(s.structs, plain); break;
        case Kind::Enum: named(s.enums, plain); break;
        case Kind::Typedef: named(s.typedefs, plain); break;
        case Kind::Constant:
            named(s.constants, [](const ast::Constant& c) -> const std::string& { return c.decl.name; });
            break;
        case Kind::EnumValue:
            // Encoded as enum index * 1000 + value index.
            for (std::size_t i = 0; i < s.enums.size(); ++i) {
                for (std::size_t j = 0; j < s.enums[i].values.size(); ++j) {
                    // CompileName splits this again with / and %, which depends on value indices
                    // staying below 1000.
                    if (s.enums[i].values[j].name == name) out.push_back(i * 1000 + j);
                }
            }
            break;
    }
    return out;
}

// Found.module stays null when nothing matches. All indices come from one module: the first with a
// match ends the search, so overloads from several modules are never merged. For a simple name the
// module itself comes before its imports, which are tried in the order written.
Compiler::Found Compiler::Lookup(const ModuleData& here, const ast::QualifiedName& name, Kind kind) {
    Found found;
    if (name.parts.empty()) {
        return found;
    }
    const std::string simple = name.parts.back();
    if (name.absolute || name.parts.size() > 1) {
        std::string module_name;
        // `a::b::f` is split into module `::a::b` and simple name `f`.
        for (std::size_t i = 0; i + 1 < name.parts.size(); ++i) {
            module_name += "::" + name.parts[i];
        }
        for (const ModuleData* m : Candidates(here)) {
            if (m->mdl_name == module_name) {
                found.indices = Matches(*m, kind, simple);
                if (!found.indices.empty()) {
                    found.module = m;
                }
                // The module was named explicitly, so an empty result is final and no other module
                // is tried.
                return found;
            }
        }
        return found;
    }
    found.indices = Matches(here, kind, simple);
    if (!found.indices.empty()) {
        found.module = &here;
        return found;
    }
    for (std::size_t i = 0; i < here.syntax->imports.size(); ++i) {
        const ast::Import& import = here.syntax->imports[i];
        const bool named = std::find(import.names.begin(), import.names.end(), simple) != import.names.end();
        if (!named && !import.wildcard) {
            continue;
        }
        const ModuleData* m = ImportedModule(here, import);
        if (!m) {
            continue;
        }
        found.indices = Matches(*m, kind, simple);
        if (!found.indices.empty()) {
            found.module = m;
            return found;
        }
    }
    return found;
}

// Relative parts are dropped and the rest may match the end of a module name: `..::b::c` finds
// `::a::b::c`. Since each kept part is preceded by `::`, a match cannot begin inside a part, so
// `::c` does not find `::abc`. The first match wins.
const ModuleData* Compiler::ImportedModule(const ModuleData& here, const ast::Import& import) {
    std::string name;
    for (const auto& p : import.module.parts) {
        if (p != "." && p != "..") {
            name += "::" + p;
        }
    }
    for (const auto& m : here.imported) {
        if (m && (m->mdl_name == name || (m->mdl_name.size() > name.size() &&
                                          m->mdl_name.compare(m->mdl_name.size() - name.size(), name.size(), name) == 0))) {
            return m.get();
        }
    }
    return nullptr;
}

// Holds the module first, then its direct imports only. The pointers do not own the modules.
std::vector<const ModuleData*> Compiler::Candidates(const ModuleData& here) {
    std::vector<const ModuleData*> out = {&here};
    for (const auto& m : here.imported) {
        if (m) out.push_back(m.get());
    }
    return out;
}

// Unlike Lookup, this also searches the imports of imports, since a value's type may come from a
// module that is not imported directly. `qualified` is split at the last `::`, so built-in names
// such as float return null at once. `*out` is written only on success.
const ModuleData* Compiler::FindStruct(const ModuleData& here, const std::string& qualified, const ast::Struct** out) {
    const std::size_t split = qualified.rfind("::");
    if (split == std::string::npos) {
        return nullptr;
    }
    const std::string module_name = qualified.substr(0, split), simple = qualified.substr(split + 2);
    std::vector<const ModuleData*> all = Candidates(here);
    // `all` grows during the loop, so it is walked by index, as push_back can invalidate
    // iterators. The check for modules already listed keeps circular imports from looping for
    // ever.
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const auto& m : all[i]->imported) {
            if (m && std::find(all.begin(), all.end(), m.get()) == all.end()) all.push_back(m.get());
        }
        if (all[i]->mdl_name == module_name) {
            for (const auto& s : all[i]->syntax->structs) {
                if (s.name == simple) {
                    *out = &s;
                    return all[i];
                }
            }
        }
    }
    return nullptr;
}

}  // namespace mdlsdk::compiler
