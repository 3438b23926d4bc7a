// The rendered previews of `matimport preview`: finding what they run on (node, the
// render script of tools/web with its npm packages, Chromium) and running the script on
// exported glTF assets.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Environment variables that name the programs and the folder outright.
constexpr const char* kNodeVariable = "MATIMPORT_NODE";
constexpr const char* kWebDirVariable = "MATIMPORT_WEB_DIR";
constexpr const char* kChromiumVariable = "MATIMPORT_CHROMIUM";

struct WebTools {
    std::filesystem::path node;
    // The folder of render.mjs, with node_modules/ beside it.
    std::filesystem::path webDir;
    std::filesystem::path chromium;
};

// node: $MATIMPORT_NODE, else node or nodejs on PATH. The web folder: $MATIMPORT_WEB_DIR,
// else share/matimport/web beside the executable's bin/ folder (an installed prefix),
// else the source tree's tools/web (the build tree). Chromium: $MATIMPORT_CHROMIUM, else
// chromium or chromium-browser on PATH. Nothing, with why in `why` (what is missing and
// how to install it), when one of them or the npm packages three and puppeteer-core are
// missing.
std::optional<WebTools> FindWebTools(std::string& why);

// What a run of the renderer gave.
struct RenderResult {
    // 0 all rendered, 1 an asset not rendered, 2 the renderer could not run or write.
    int status = 0;
    // When it could not even be started or ended by a signal: why.
    std::string why;
    // Every picture the renderer wrote in this run, as it named them: only these are
    // this run's renders, whatever else a folder used before holds.
    std::vector<std::filesystem::path> written;
};

// One asset to render: its glTF file, its caption (the material's name) and, for a
// material whose conversion failed, why; such an asset holds a placeholder, and every
// picture of it says it failed instead of showing the placeholder as a material.
struct RenderAsset {
    std::filesystem::path file;
    std::string caption;
    std::string failure;  // empty: converted
};

// Runs render.mjs on assets: folder/<stem>.png for each (512 x 512), folder/previews.png
// and folder/viewer.html. The script reports each picture it wrote on a pipe to matimport
// (NUL-separated paths), in the result's written: the only pictures a run adopts, and the
// paths the caller prints once they are where they stay; what went wrong goes to standard
// error.
RenderResult RenderPreviews(const WebTools& tools, const std::filesystem::path& folder,
                            const std::vector<RenderAsset>& assets);
