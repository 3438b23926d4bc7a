// Files and folders given on the command line, walked for material files.
#include "cli/Inputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool IsMaterialFile(const fs::path& path) {
    const std::string extension = LowerExtension(path.filename().string());
    return extension == ".axf" || extension == ".mdl";
}

// Why the walk does not take an entry it meets: nothing for a material file it takes; empty
// for an entry no user would miss (a file of another kind, a folder walked into); else the
// reason, for a link that leads nowhere whatever its name, and for anything else named as
// a material file, which the user may have meant.
std::optional<std::string> WhyNotTaken(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_status own = entry.symlink_status(error);
    const fs::file_status target = fs::status(entry.path(), error);
    if (fs::is_symlink(own) && error) {
        if (error == std::errc::too_many_symbolic_link_levels) return std::string("a link loop");
        if (error == std::errc::no_such_file_or_directory) return std::string("a dangling link");
        return "a link that cannot be followed: " + error.message();
    }
    const bool named = IsMaterialFile(entry.path());
    if (fs::is_regular_file(target)) return named ? std::nullopt : std::optional<std::string>(std::string());
    if (!named) return std::string();
    if (fs::is_directory(target)) return std::string(fs::is_symlink(own) ? "a link to a folder" : "a folder");
    if (fs::is_fifo(target)) return std::string("a FIFO, not a regular file");
    if (fs::is_socket(target)) return std::string("a socket, not a regular file");
    if (fs::is_block_file(target) || fs::is_character_file(target)) return std::string("a device, not a regular file");
    return error ? "cannot be read: " + error.message() : std::string("not a regular file");
}

}  // namespace

std::string LowerExtension(const std::string& name) {
    if (name.size() < 4) return std::string();
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

Inputs ExpandInputs(const std::vector<std::string>& inputs) {
    Inputs expanded;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            expanded.files.push_back(input);
            continue;
        }
        std::vector<std::string> found;
        fs::recursive_directory_iterator it(input, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const std::optional<std::string> why = WhyNotTaken(*it);
            if (!why) {
                found.push_back(it->path().string());
            } else if (!why->empty()) {
                expanded.skipped.push_back({it->path().string(), *why});
            }
        }
        if (error) expanded.errors.push_back("cannot read the folder " + input + ": " + error.message());
        std::sort(found.begin(), found.end());
        std::sort(expanded.skipped.begin(), expanded.skipped.end(),
                  [](const Inputs::Skipped& a, const Inputs::Skipped& b) { return a.path < b.path; });
        if (found.empty()) {
            expanded.files.push_back(input);
        } else {
            expanded.walked = true;
            expanded.files.insert(expanded.files.end(), found.begin(), found.end());
        }
    }
    return expanded;
}
