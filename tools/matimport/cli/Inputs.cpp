// Files and folders given on the command line, walked for material files.
#include "cli/Inputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool IsMaterialFile(const fs::path& path) {
    const std::string extension = LowerExtension(path.filename().string());
    return extension == ".axf" || extension == ".mdl";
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
            std::error_code kindError;
            if (it->is_regular_file(kindError) && IsMaterialFile(it->path())) found.push_back(it->path().string());
        }
        if (error) expanded.errors.push_back("cannot read the folder " + input + ": " + error.message());
        std::sort(found.begin(), found.end());
        if (found.empty()) {
            expanded.files.push_back(input);
        } else {
            expanded.walked = true;
            expanded.files.insert(expanded.files.end(), found.begin(), found.end());
        }
    }
    return expanded;
}
