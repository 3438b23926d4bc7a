// matimport's command line, read with CLI11; the help is our own text, for the top level
// and both commands alike.
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "cli/ExitStatus.h"
#include "images/ImageFiles.h"
#include "text/TerminalText.h"

const char* const kMatimportHelp = R"(matimport: list and convert AxF (.axf) and MDL (.mdl) material files
through the material-import module, printing what the host receives.

Usage:
  matimport list FILE... [--json] [--mdl-path DIR]... [--strict | --lenient]
                         [--jobs N]
  matimport convert FILE... [--index N] [--bake-resolution N] [--mdl-path DIR]...
                         [--out DIR] [--json] [--strict | --lenient]
                         [--progress | --no-progress] [--jobs N]
                         [--exr-compression NAME]
  matimport export FILE --gltf DIR [--index N] [--bake-resolution N]
                         [--mdl-path DIR]... [--json] [--strict | --lenient]
  matimport preview FILE --out DIR [--index N] [--bake-resolution N]
                         [--mdl-path DIR]... [--json] [--strict | --lenient]
                         [--progress | --no-progress]
  matimport --help | --version

Commands:
  list       print the records the module lists for FILE: list position, the
             record's own index (-1 for a placeholder), name, file type (0 not
             convertible, 1 AxF, 2 MDL), preview size or none, file path
  convert    create the material of every record (or of the record at list
             position N) and print the material the host received: model,
             parameters, samplers, textures (statistics), performance material,
             status, physical scale
  export     convert every record (or the one at list position N) and write it
             as a glTF 2.0 asset DIR/N_NAME.gltf (N the list position, NAME the
             material's name with every character but letters, digits, '.', '-'
             and '_' made '_') with its .bin and PNG textures: a preview sphere
             carrying the material (docs/gltf-mapping.md). Prints nothing on
             standard output unless --json (the convert document, each material
             with its "gltf" file); what glTF cannot hold is a loss finding
  preview    export every record (or the one at list position N) into DIR and
             render each asset with three.js in headless Chromium: DIR/N_NAME.png
             (512 x 512), DIR/previews.png with all of them, DIR/viewer.html to
             turn any asset by hand, and the contact sheet DIR/index.html, whose
             cards show the renders (README: Rendered previews). Prints the path
             of each render. Needs node, the npm packages of tools/web and
             Chromium (MATIMPORT_NODE, MATIMPORT_WEB_DIR, MATIMPORT_CHROMIUM
             name them; else they are looked for on PATH and beside matimport):
             without them, one line says what is missing and the exit status is 2

For list and convert, FILE may be given several times and may be a folder,
searched through its sub-folders for files whose names end in .axf or .mdl (in
any case), in sorted order. Each file is then listed or converted by a matimport process of its own
(a crash stops only that file), and the output of each comes in the order the
files were given: their text one after another, or with --json one document
{"files": [...], "summary": {...}}. A summary table (per file: materials,
converted, with losses, failed, exit status, time) ends standard error.

Options:
  --index N              convert only the record at list position N (from 0; the
                         first field of `list`), given once
  --bake-resolution N    width and height of textures baked from MDL (0 or less: 1024)
  --mdl-path DIR         an extra MDL module search path (repeatable)
  --gltf DIR             export: the folder of the glTF assets (made if missing)
  --out DIR              also write every texture as an image file (float textures as
                         OpenEXR, 8-bit ones as PNG) beside a material.json in DIR, each
                         record's preview as N_preview.png, and the contact sheet
                         DIR/index.html (thumbnails in DIR/thumbs/); with several files,
                         each gets DIR/STEM (its name without the extension; a stem met
                         again gets _2, _3, ... in the order of the files)
  --exr-compression NAME the lossless compression of the OpenEXR files of --out: none
                         (the default: the fastest to write and read), rle, zips, zip
                         or piz (smaller files, several times slower to write)
  --jobs N               files listed or converted at once, N at least 1 (default: one
                         per core)
  --json                 print JSON (the format is documented in docs/matimport-json.md)
  --strict               a loss fails the run like a failed conversion (the default)
  --lenient              only failed conversions and errors fail the run
  --progress             show progress on standard error even when it is not a
                         terminal (on a terminal it is shown unless --no-progress);
                         with several files: files done, materials and throughput
  --help                 print this text
  --version              print matimport's version

An option that takes a value takes the next argument whatever it looks like
(`--out -h` writes to a folder named -h); `--opt=value` works too. After `--`
every argument is a file name.

Standard error gets what the module reports, as it happens, one line each:
  matimport: FILE: [INDEX] MATERIAL: SEVERITY CODE SUBJECT: MESSAGE
(SEVERITY is error, loss or note; a finding about the whole file has no
[INDEX] MATERIAL part.)

Exit status:
  0  everything listed or converted without a loss
  1  a conversion failed, or an error or (unless --lenient) a loss was reported;
     the output is still printed
  2  a usage error, input that cannot be read at all (missing, a folder,
     unreadable, empty, truncated, not an AxF or MDL file: the file lists
     nothing and the module says why), or output that cannot be written
With several files, the highest status of any file; a file whose conversion
crashed counts as 2.
)";

namespace {

// Options that take a value. CLI11 would read `--out -h` as --out without a value and a
// request for help; a value option takes the next argument whatever it is, so the pair is
// joined into `--out=-h` before CLI11 sees it.
constexpr std::array<std::string_view, 7> kValueOptions = {"--index", "--bake-resolution", "--mdl-path",
                                                            "--out", "--jobs", "--gltf", "--exr-compression"};

std::vector<std::string> JoinValueOptions(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            args.insert(args.end(), argv + i, argv + argc);
            break;
        }
        const bool takesValue = std::find(kValueOptions.begin(), kValueOptions.end(), arg) != kValueOptions.end();
        if (takesValue && i + 1 < argc) {
            args.push_back(std::string(arg) + "=" + argv[++i]);
        } else {
            args.emplace_back(arg);
        }
    }
    return args;
}

[[noreturn]] void ThrowRepeated(const char* option) {
    throw CLI::ArgumentMismatch(std::string(option) + " is given more than once: give it once");
}

template <typename T>
std::optional<T> Single(const std::vector<T>& values, const char* option) {
    if (values.size() > 1) ThrowRepeated(option);
    if (values.empty()) return std::nullopt;
    return values.front();
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, const char* const* argv, Options& options) {
    CLI::App app("matimport", "matimport");
    app.formatter_fn([](const CLI::App*, std::string, CLI::AppFormatMode) { return std::string(kMatimportHelp); });
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", std::string("matimport ") + MATIMPORT_VERSION);
    app.require_subcommand(1, 1);

    std::vector<long long> indices;
    std::vector<std::int32_t> bakeResolutions;
    std::vector<std::string> outs;
    std::vector<std::string> compressions;
    std::vector<std::string> gltfs;
    std::vector<int> jobs;
    bool lenient = false, strict = false, progress = false, noProgress = false;
    CLI::App* list = app.add_subcommand("list");
    CLI::App* convert = app.add_subcommand("convert");
    CLI::App* exportCommand = app.add_subcommand("export");
    CLI::App* preview = app.add_subcommand("preview");
    for (CLI::App* command : {list, convert, exportCommand, preview}) {
        command->add_option("FILE", options.inputs)->required();
        command->add_option("--jobs", jobs)->allow_extra_args(false);
        command->add_flag("--json", options.json);
        command->add_option("--mdl-path", options.mdlPaths)->allow_extra_args(false);
        CLI::Option* strictFlag = command->add_flag("--strict", strict);
        command->add_flag("--lenient", lenient)->excludes(strictFlag);
    }
    // Single values are taken as lists, so a repeated option gets a message of its own.
    for (CLI::App* command : {convert, exportCommand, preview}) {
        command->add_option("--index", indices)->allow_extra_args(false);
        command->add_option("--bake-resolution", bakeResolutions)->allow_extra_args(false);
    }
    exportCommand->add_option("--gltf", gltfs)->allow_extra_args(false)->required();
    convert->add_option("--out", outs)->allow_extra_args(false);
    preview->add_option("--out", outs)->allow_extra_args(false)->required();
    for (CLI::App* command : {convert, preview}) {
        CLI::Option* progressFlag = command->add_flag("--progress", progress);
        command->add_flag("--no-progress", noProgress)->excludes(progressFlag);
    }
    convert->add_option("--exr-compression", compressions)->allow_extra_args(false);

    std::vector<std::string> args = JoinValueOptions(argc, argv);
    std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
    try {
        app.parse(args);
        options.command = list->parsed()            ? Command::List
                          : exportCommand->parsed() ? Command::Export
                          : preview->parsed()       ? Command::Preview
                                                    : Command::Convert;
        options.index = Single(indices, "--index");
        options.bakeResolution = Single(bakeResolutions, "--bake-resolution");
        if (std::optional<std::string> out = Single(outs, "--out")) options.out = *out;
        if (std::optional<std::string> gltf = Single(gltfs, "--gltf")) options.gltf = *gltf;
        if (exportCommand->parsed() && options.inputs.size() != 1) {
            throw CLI::ValidationError("export takes one file, " + std::to_string(options.inputs.size()) +
                                       " given");
        }
        options.jobs = Single(jobs, "--jobs");
        options.exrCompression = Single(compressions, "--exr-compression");
        if (options.exrCompression && !ExrCompressionNamed(*options.exrCompression)) {
            throw CLI::ValidationError("--exr-compression " + *options.exrCompression + ": give one of " +
                                       ExrCompressionNames());
        }
        if (options.jobs && *options.jobs < 1) {
            throw CLI::ValidationError("--jobs " + std::to_string(*options.jobs) + ": give at least 1");
        }
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e, std::cout, std::cerr);  // --help or --version, to standard output
            std::fflush(stdout);
            return kExitOk;
        }
        std::string message = e.what();
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && app.get_subcommands().empty()) {
            const bool named = argc > 1 && argv[1][0] != '-';
            message = named ? "unknown command '" + std::string(argv[1]) + "' (list, convert, export or preview)"
                            : "missing command (list, convert, export or preview)";
        }
        // The message quotes the arguments, file names a shell may have expanded among them.
        std::fprintf(stderr, "matimport: %s (try --help)\n", TerminalSafe(message).c_str());
        return kExitUsage;
    }
    options.file = options.inputs.front();
    options.strict = !lenient;
    if (progress) options.progress = true;
    if (noProgress) options.progress = false;
    return std::nullopt;
}
