// The names an MDL module file goes by in the SDK: its search directory, module name and
// database name, all derived from the file path alone.
#pragma once

#include <string>

#include "platform/QorUnicodeString.h"

namespace mdlimport {

struct MdlModuleNames {
    // The path with every backslash turned into "/".
    QorUnicodeString normalisedPath;
    // Up to and including the last "/"; empty when there is none.
    QorUnicodeString directory;
    // The file name without its four-character extension.
    QorUnicodeString stem;
    // "::" stem, as load_module takes it.
    QorUnicodeString moduleName;
    // "mdl::" stem, the module's element in the database.
    QorUnicodeString databaseName;
};

MdlModuleNames DeriveMdlModuleNames(const QorUnicodeString& path);

// A file stem the SDK can take as a module name, for a file whose own stem it refuses:
// every run of other characters becomes one underscore, a name that cannot start an
// identifier gets "m" or "m_" before it, and one already shaped like an identifier (a
// reserved word) gets "m_". "show-room" gives "show_room", "2showroom" "m_2showroom".
std::string SuggestedMdlModuleStem(const std::string& stem);

}  // namespace mdlimport
