// Configuration of the MDL side of the SDK: logger, image plug-in, module search paths, and
// loading MDL modules into the database.
#pragma once

#include <mi/base/ilogger.h>

namespace mi::neuraylib {

class ITransaction;
class IMdl_execution_context;

class IMdl_compiler
    : public base::Interface_declare<0x8fff0a2d, 0x7df7, 0x4552, 0x92, 0xf7, 0x36,
                                     0x1d, 0x31, 0xc6, 0x30, 0x08> {
public:
    // Installs the logger that receives every SDK message (the SDK retains it and releases
    // the previous one); null restores the default logger, which writes errors and worse to
    // standard error.
    virtual void set_logger(base::ILogger* logger) = 0;
    // The installed logger, retained; null when the default one is in use.
    virtual base::ILogger* get_logger() = 0;

    // Loads a plug-in library by file name: a bare name is looked up beside the SDK library
    // first, then by the platform's loader search. A name
    // ending in ".dll" is also tried with ".so" in its place, so the Windows name
    // "libmdl_nv_freeimage.dll" finds libmdl_nv_freeimage.so. Returns 0, or -1 when the
    // library cannot be loaded or is not an SDK plug-in (logged).
    virtual Sint32 load_plugin_library(const char* path) = 0;

    // Appends a directory to the module search paths; modules are searched in the order of
    // addition, the first match wins. The empty string stands for the current directory.
    // Returns 0; -1 for null; -2 when the path is not an existing directory (logged).
    virtual Sint32 add_module_path(const char* path) = 0;
    // Removes the first occurrence of `path`. Returns 0, or -2 when it is not registered.
    virtual Sint32 remove_module_path(const char* path) = 0;
    virtual void clear_module_paths() = 0;
    virtual Size get_module_paths_length() const = 0;
    // Valid until the paths change; null out of range.
    virtual const char* get_module_path(Size index) const = 0;

    // Loads the MDL module `module_name` ("::a::b", found as a/b.mdl under the search paths)
    // and every module it imports into the transaction, as the element "mdl::a::b" with its
    // material definitions "mdl::a::b::NAME" and function definitions. Messages go to the
    // logger and, when given, into `context`.
    // Returns 0 when loaded, 1 when the module was already in the database, and
    //  -1 invalid arguments (null, closed transaction, or a malformed module name),
    //  -2 the module (or a module it imports) was not found on the search paths,
    //  -3 the source could not be read or has errors ("file:line:column: message" logged).
    virtual Sint32 load_module(ITransaction* transaction, const char* module_name,
                               IMdl_execution_context* context = nullptr) = 0;

protected:
    ~IMdl_compiler() = default;
};

}  // namespace mi::neuraylib
