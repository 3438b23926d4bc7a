// matimport's command line, read with CLI11; the help is our own text: the whole program's,
// and each command's with its own options only.
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "cli/ExitStatus.h"
#include "images/ImageFiles.h"
#include "text/TerminalText.h"

namespace {

// Each command is one bit, so a mask can name several at once: kConverting is 2 + 4 + 8 = 14 and
// kAll is 15. A new command needs a bit of its own, added to these sums, or the shared options
// vanish from its help.
constexpr unsigned kList = 1, kConvert = 2, kExport = 4, kPreview = 8;
constexpr unsigned kConverting = kConvert | kExport | kPreview;
constexpr unsigned kAll = kList | kConverting;

// The switch has no default, so a compiler can warn of a command without a case. The 0 after it
// shares no bit with a mask, so such a command's help would list no options.
unsigned Bit(Command command) {
    switch (command) {
        case Command::List: return kList;
        case Command::Convert: return kConvert;
        case Command::Export: return kExport;
        case Command::Preview: return kPreview;
    }
    return 0;
}

// One option as the help shows it, and the commands that take it. The help is written
// from this table alone, so that a command's help names exactly the options it takes
// (the tests hold each against the parser).
struct OptionHelp {
    unsigned commands;
    const char* flags;
    // Refilled by OptionLines, which treats a line break here as it does a space; the breaks only
    // keep the source readable.
    const char* text;
};

// The order here is the order in the help. A flag may have several rows if their masks do not
// overlap: -o has three, for convert, export and preview, so each command shows its own. A new
// option also has to be added to the parser in ParseCommandLine, and one that takes a value to
// kValueOptions and, for its short form, to LongName.
constexpr OptionHelp kOptionHelp[] = {
    {kConverting, "-i, --index N",
     "convert only the record at list position N (from 0; the first field of\n"
     "`list`), given once"},
    {kConverting, "-r, --bake-resolution N", "width and height of textures baked from MDL (0 or less: 1024)"},
    {kAll, "-I, --mdl-path DIR", "an extra MDL module search path (repeatable)"},
    {kConvert, "-o, --out DIR",
     "also write every texture as an image file (float textures as OpenEXR,\n"
     "8-bit ones as PNG) beside a material.json in DIR, each record's preview\n"
     "as N_preview.png, and the contact sheet DIR/index.html (thumbnails in\n"
     "DIR/thumbs/); with several files, each gets DIR/STEM (its name without\n"
     "the extension; a stem met again gets _2, _3, ... in the order of the files)"},
    {kConvert, "--exr-compression NAME",
     "the lossless compression of the OpenEXR files of --out: none (the\n"
     "default: the fastest to write and read), rle, zips, zip or piz (smaller\n"
     "files, several times slower to write)"},
    {kExport, "-o, --gltf DIR",
     "the folder of the glTF assets (made if missing, required); with several\n"
     "files, each gets DIR/STEM as --out of convert does"},
    {kExport, "--glb",
     "write each asset as one binary glTF file DIR/N_NAME.glb (the JSON, the\n"
     "buffer and the PNG textures in one file) instead of .gltf, .bin and PNGs"},
    {kPreview, "-o, --out DIR",
     "the folder of the assets, renders and sheets (made if missing, required);\n"
     "with several files, each gets DIR/STEM as --out of convert does"},
    {kAll, "-j, --jobs N",
     "files handled at once, N at least 1 (default: one per core); each file\n"
     "runs in a matimport process of its own"},
    {kAll, "--json", "print JSON (the format is documented in docs/matimport-json.md)"},
    {kAll, "--strict", "a loss fails the run (exit status 1) as a failed conversion does"},
    {kAll, "--lenient",
     "the default: only failed conversions and errors fail the run; losses are\n"
     "printed and counted all the same"},
    {kAll, "-v, --progress",
     "show progress on standard error even when it is not a terminal (on a\n"
     "terminal it is shown unless --no-progress); with several files: files\n"
     "done, materials and throughput"},
    {kAll, "--no-progress", "no progress line, not even on a terminal"},
    {kAll, "-q, --quiet",
     "no progress and no notes on standard error: errors, losses and the summary\n"
     "of several files remain"},
    {kAll, "-h, --help", "print this command's help"},
};

struct CommandHelpText {
    Command command;
    const char* usage;
    const char* summary;  // one line, for the program's help
    // Printed exactly as written, unlike an option's text, so the line breaks and widths count
    // here. It must end in a line break, as CommandHelp adds just one more to leave a blank line
    // before the options.
    const char* text;
};

// Also the list of commands that CommandNamed knows, so a command without a row can neither be a
// topic of `matimport help` nor be found when its --help is asked for.
constexpr CommandHelpText kCommandHelp[] = {
    {Command::List, "matimport list FILE... [options]", "print the records of each file",
     "Prints the records the module lists for FILE: list position, the record's own\n"
     "index (-1 for a placeholder), name, file type (0 not convertible, 1 AxF, 2\n"
     "MDL), preview size or none, file path.\n"},
    {Command::Convert, "matimport convert FILE... [options]", "create the materials and print what the host received",
     "Creates the material of every record (or of the record at list position N)\n"
     "and prints the material the host received: model, parameters, samplers,\n"
     "textures (statistics), performance material, status, physical scale.\n"},
    {Command::Export, "matimport export FILE... -o DIR [options]", "write each material as a glTF 2.0 asset",
     "Converts every record (or the one at list position N) and writes it as a\n"
     "glTF 2.0 asset DIR/N_NAME.gltf (N the list position, NAME the material's\n"
     "name with every character but letters, digits, '.', '-' and '_' made '_')\n"
     "with its .bin and PNG textures, or as DIR/N_NAME.glb: a preview sphere\n"
     "carrying the material (docs/gltf-mapping.md). Prints nothing on standard\n"
     "output unless --json (the convert document, each material with its \"gltf\"\n"
     "file); what glTF cannot hold is a loss finding.\n"},
    {Command::Preview, "matimport preview FILE... -o DIR [options]", "export and render each material in Chromium",
     "Exports every record (or the one at list position N) into DIR and renders\n"
     "each asset with three.js in headless Chromium: DIR/N_NAME.png (512 x 512),\n"
     "DIR/previews.png with all of them, DIR/viewer.html to turn any asset by\n"
     "hand, and the contact sheet DIR/index.html, whose cards show the renders\n"
     "(README: Rendered previews). Prints the path of each render. Needs node, the\n"
     "npm packages of tools/web and Chromium (MATIMPORT_NODE, MATIMPORT_WEB_DIR,\n"
     "MATIMPORT_CHROMIUM name them; else they are looked for on PATH and beside\n"
     "matimport): without them, one line says what is missing and the exit\n"
     "status is 2.\n"},
};

// The first row stands in when nothing matches, because a reference has to be returned; with a row
// for every command that end is not reached.
const CommandHelpText& HelpOf(Command command) {
    for (const CommandHelpText& help : kCommandHelp) {
        if (help.command == command) return help;
    }
    return kCommandHelp[0];
}

// Flags start after two spaces and need at least one space behind them, so up to 25 characters fit
// beside their text; with 26 the text starts on the next line.
constexpr std::size_t kFlagsColumn = 28;
constexpr std::size_t kHelpWidth = 80;

// The option's flags, and its text filled to the help's width in the column beside them.
std::string OptionLines(const OptionHelp& option) {
    std::string out = "  " + std::string(option.flags);
    std::size_t column = out.size();
    const auto newLine = [&] {
        out += "\n" + std::string(kFlagsColumn, ' ');
        column = kFlagsColumn;
    };
    // The + 1 is the space that must stay between flags and text. `-r, --bake-resolution N` is 23
    // characters, so column is 25 and 3 spaces of padding follow.
    if (column + 1 > kFlagsColumn) {
        newLine();
    } else {
        out.append(kFlagsColumn - column, ' ');
        column = kFlagsColumn;
    }
    const std::string_view text = option.text;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(" \n", start);
        // The last word has no separator after it: end becomes the text's size, start one more
        // than that, and the loop ends.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        // Two separators in a row give an empty word, which would otherwise add a second space.
        if (word.empty()) continue;
        // The + 1 counts the space before the word. At column 70 a word of 9 ends exactly at 80
        // and stays; one of 10 moves to a new line. The first word is exempt, since wrapping it
        // would leave an empty line, and a word wider than the column is never split.
        if (!first && column + 1 + word.size() > kHelpWidth) {
            newLine();
        } else if (!first) {
            out.push_back(' ');
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    return out + "\n";
}

// This and the three texts below are printed as they stand. Each starts right after its opening
// parenthesis and ends in a line break, so the single "\n" MatimportHelp puts between them makes
// one blank line.
const char* const kInputs = R"(FILE may be given several times and may be a folder, searched through its
sub-folders for files whose names end in .axf or .mdl (in any case), in sorted
order. Several files are then each handled by a matimport process of their own
(a crash stops only that file), --jobs at once, and the output of each comes in
the order the files were given: their text one after another, or with --json one
document {"files": [...], "summary": {...}}. A summary table (per file:
materials, converted, with losses, failed, exit status, time) ends standard
error.
)";

const char* const kStandardError = R"(Standard error gets what the module reports, as it happens, one line each:
  matimport: FILE: [INDEX] MATERIAL: SEVERITY CODE SUBJECT: MESSAGE
(SEVERITY is error, loss or note; a finding about the whole file has no
[INDEX] MATERIAL part.)
)";

// The first sentence holds because of JoinValueOptions, and the `--` rule depends on it too, so a
// change there has to be matched here.
const char* const kValues = R"(An option that takes a value takes the next argument whatever it looks like
(`--out -h` writes to a folder named -h); `--opt=value` and `-jN` work too.
After `--` every argument is a file name.
)";

// The numbers are written out rather than taken from cli/ExitStatus.h, so the two have to be kept
// in step by hand.
const char* const kExitStatus = R"(Exit status:
  0  the output was written: every record converted, with or without losses
     (each loss is a line on standard error and counted in the summary's WITH
     LOSSES); with --strict, also none was lost
  1  a conversion failed or an error was reported (a placeholder record, a
     material the module could not create), or with --strict a loss; the output
     of the rest is still written
  2  a usage error, input that cannot be read at all (missing, unreadable,
     empty, truncated, not an AxF or MDL file: the file lists nothing and the
     module says why), output that cannot be written, or the renderer missing
With several files, the highest status of any file; a file whose worker crashed
counts as 2.
)";

// Options that take a value. CLI11 would read `--out -h` as --out without a value and a
// request for help; a value option takes the next argument whatever it is, so the pair is
// joined into `--out=-h` before CLI11 sees it.
constexpr std::array<std::string_view, 7> kValueOptions = {"--index", "--bake-resolution", "--mdl-path",
                                                            "--out", "--jobs", "--gltf", "--exr-compression"};

// A short value option's long name; -o names each command's output folder.
std::string_view LongName(std::string_view shortName, bool exporting) {
    // Anything that is not one of these short names comes back unchanged, long names included, so
    // the caller can look up every argument the same way.
    if (shortName == "-i") return "--index";
    if (shortName == "-r") return "--bake-resolution";
    if (shortName == "-I") return "--mdl-path";
    if (shortName == "-j") return "--jobs";
    // The long name must be one the command's parser has: export registers -o with --gltf, convert
    // and preview with --out, and the wrong one would be refused as an unknown option.
    if (shortName == "-o") return exporting ? "--gltf" : "--out";
    return shortName;
}

// Turns `convert a.axf -o -h` into `convert`, `a.axf`, `--out=-h`. The program's name, argv[0], is
// dropped, because CLI11 expects a vector of arguments without it.
std::vector<std::string> JoinValueOptions(int argc, const char* const* argv) {
    // This runs before CLI11 has parsed anything, so the command is read from the first argument
    // alone.
    const bool exporting = argc > 1 && std::string_view(argv[1]) == "export";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            // The `--` is copied along with what follows it, so CLI11 still sees where the options
            // end, and a file named -o is not joined with the name after it.
            args.insert(args.end(), argv + i, argv + argc);
            break;
        }
        const std::string_view name = LongName(arg, exporting);
        // The comparison is with the whole argument, so `--out=DIR` and `-j4`, which already carry
        // their value, are not found and pass through as they are.
        const bool takesValue = std::find(kValueOptions.begin(), kValueOptions.end(), name) != kValueOptions.end();
        // A value option at the very end has nothing to be joined with; it goes on as typed, and
        // CLI11 reports the missing value.
        if (takesValue && i + 1 < argc) {
            // The ++i steps over the value, so it is never examined itself: in `--out --` the
            // second argument is the folder's name and does not end the options.
            args.push_back(std::string(name) + "=" + argv[++i]);
        } else {
            args.emplace_back(arg);
        }
    }
    return args;
}

// Thrown from within the try block of ParseCommandLine, whose ParseError handler prints it like
// CLI11's own errors and returns kExitUsage.
[[noreturn]] void ThrowRepeated(const char* option) {
    throw CLI::ArgumentMismatch(std::string(option) + " is given more than once: give it once");
}

template <typename T>
std::optional<T> Single(const std::vector<T>& values, const char* option) {
    // Counts how often the option was given, not whether the values differ: `-i 3 -i 3` is refused
    // too. An empty list gives nullopt, which keeps "not given" apart from a given 0.
    if (values.size() > 1) ThrowRepeated(option);
    if (values.empty()) return std::nullopt;
    return values.front();
}

// The match is exact and case-sensitive. `help` has no row in the table, so `matimport help help`
// is answered with "no such command".
std::optional<Command> CommandNamed(std::string_view name) {
    for (const CommandHelpText& help : kCommandHelp) {
        if (name == CommandName(help.command)) return help.command;
    }
    return std::nullopt;
}

// Returns the status for ParseCommandLine to pass on, so that printing a help text also ends the
// run.
int PrintHelp(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace

// These must equal the subcommand names registered in ParseCommandLine: its --help handler looks a
// command up by that name and dereferences the result unchecked. A batch also passes them to its
// workers as their command.
const char* CommandName(Command command) {
    switch (command) {
        case Command::List: return "list";
        case Command::Convert: return "convert";
        case Command::Export: return "export";
        case Command::Preview: return "preview";
    }
    // Empty rather than null, because callers build a std::string from the result.
    return "";
}

std::string MatimportHelp() {
    std::string out =
        "matimport: list, convert, export and preview AxF (.axf) and MDL (.mdl) material\n"
        "files through the material-import module, printing what the host receives.\n\n"
        "Usage:\n"
        "  matimport COMMAND FILE... [options]\n"
        "  matimport help [COMMAND]     this text, or COMMAND's options (COMMAND --help)\n"
        "  matimport --help | --version\n\n"
        "Commands:\n";
    for (const CommandHelpText& help : kCommandHelp) {
        std::string line = "  " + std::string(CommandName(help.command));
        // Pads to column 11: "  convert" is 9 long and gets 2 spaces. A name of more than 9
        // characters would make the unsigned subtraction wrap to a huge count.
        line.append(11 - line.size(), ' ');
        out += line + help.summary + "\n";
    }
    out += "\nOptions common to the commands (each command's own: matimport help COMMAND):\n";
    for (const OptionHelp& option : kOptionHelp) {
        // Equality, not a bit test: an option of the three converting commands has mask 14 and is
        // left to their own help.
        if (option.commands == kAll) out += OptionLines(option);
    }
    return out + "\n" + kInputs + "\n" + kStandardError + "\n" + kValues + "\n" + kExitStatus;
}

std::string CommandHelp(Command command) {
    const CommandHelpText& help = HelpOf(command);
    std::string out = "matimport " + std::string(CommandName(command)) + ": " + help.summary + "\n\n" +
                      "Usage: " + help.usage + "\n\n" + help.text + "\nOptions:\n";
    for (const OptionHelp& option : kOptionHelp) {
        // For export, whose bit is 4, this picks the rows with masks 4, 14 and 15.
        if ((option.commands & Bit(command)) != 0) out += OptionLines(option);
    }
    return out + "\nFILE may be a folder and be given several times (see matimport help, which\n"
                 "also lists the exit statuses).\n";
}

// Returns nullopt when the run should go on with options filled in; otherwise the exit status to
// end with, after help, the version or an error has been printed. CLI11 writes some values
// straight into options, so they may be partly filled when a status is returned.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, Options& options) {
    CLI::App app("matimport", "matimport");
    // Set before the subcommands are added, since CLI11 gives each new one its parent's help flag.
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", std::string("matimport ") + MATIMPORT_VERSION);
    app.require_subcommand(1, 1);

    // CLI11 keeps references to these variables and writes to them while parsing, so they must
    // outlive app.parse. The commands can share them because exactly one subcommand is accepted.
    std::vector<long long> indices;
    std::vector<std::int32_t> bakeResolutions;
    std::vector<std::string> outs;
    std::vector<std::string> compressions;
    std::vector<std::string> gltfs;
    std::vector<int> jobs;
    std::string helpTopic;
    bool lenient = false, strict = false, progress = false, noProgress = false;
    CLI::App* help = app.add_subcommand("help");
    help->add_option("COMMAND", helpTopic);
    CLI::App* list = app.add_subcommand("list");
    CLI::App* convert = app.add_subcommand("convert");
    CLI::App* exportCommand = app.add_subcommand("export");
    CLI::App* preview = app.add_subcommand("preview");
    for (CLI::App* command : {list, convert, exportCommand, preview}) {
        // Being required, it guarantees at least one input for options.inputs.front() at the end.
        command->add_option("FILE", options.inputs)->required();
        // A list option would by default go on taking the arguments after its value, so in `-j 4
        // a.axf` the file would be read as a second number. The same holds for the other list
        // options below.
        command->add_option("-j,--jobs", jobs)->allow_extra_args(false);
        command->add_flag("--json", options.json);
        command->add_option("-I,--mdl-path", options.mdlPaths)->allow_extra_args(false);
        CLI::Option* strictFlag = command->add_flag("--strict", strict);
        command->add_flag("--lenient", lenient)->excludes(strictFlag);
        CLI::Option* progressFlag = command->add_flag("-v,--progress", progress);
        command->add_flag("--no-progress", noProgress)->excludes(progressFlag);
        // --quiet contradicts --progress and is refused beside it, but may be combined with
        // --no-progress, which asks for less as well.
        command->add_flag("-q,--quiet", options.quiet)->excludes(progressFlag);
    }
    // Single values are taken as lists, so a repeated option gets a message of its own.
    for (CLI::App* command : {convert, exportCommand, preview}) {
        command->add_option("-i,--index", indices)->allow_extra_args(false);
        command->add_option("-r,--bake-resolution", bakeResolutions)->allow_extra_args(false);
    }
    exportCommand->add_option("-o,--gltf", gltfs)->allow_extra_args(false)->required();
    exportCommand->add_flag("--glb", options.glb);
    convert->add_option("-o,--out", outs)->allow_extra_args(false);
    preview->add_option("-o,--out", outs)->allow_extra_args(false)->required();
    convert->add_option("--exr-compression", compressions)->allow_extra_args(false);

    std::vector<std::string> args = JoinValueOptions(argc, argv);
    std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
    try {
        // The checks after the parse stay inside the try block, so that what they throw is
        // reported in the same form as CLI11's own errors.
        app.parse(args);
        // Handled first, and every way out of this block returns or throws: help takes no FILE, so
        // the code after the try block would find options.inputs empty.
        if (help->parsed()) {
            if (helpTopic.empty()) return PrintHelp(MatimportHelp());
            const std::optional<Command> topic = CommandNamed(helpTopic);
            if (!topic) {
                throw CLI::ValidationError("help " + helpTopic + ": no such command (list, convert, export or preview)");
            }
            return PrintHelp(CommandHelp(*topic));
        }
        // Convert needs no test of its own: one subcommand is required and help has been dealt
        // with, so it is the one left.
        options.command = list->parsed()            ? Command::List
                          : exportCommand->parsed() ? Command::Export
                          : preview->parsed()       ? Command::Preview
                                                    : Command::Convert;
        options.index = Single(indices, "--index");
        options.bakeResolution = Single(bakeResolutions, "--bake-resolution");
        if (std::optional<std::string> out = Single(outs, "--out")) options.out = *out;
        if (std::optional<std::string> gltf = Single(gltfs, "--gltf")) options.gltf = *gltf;
        options.jobs = Single(jobs, "--jobs");
        options.exrCompression = Single(compressions, "--exr-compression");
        if (options.exrCompression && !ExrCompressionNamed(*options.exrCompression)) {
            throw CLI::ValidationError("--exr-compression " + *options.exrCompression + ": give one of " +
                                       ExrCompressionNames());
        }
        // Checked only when given; without --jobs the value stays empty and the default applies.
        // `-j 0` ends with "--jobs 0: give at least 1".
        if (options.jobs && *options.jobs < 1) {
            throw CLI::ValidationError("--jobs " + std::to_string(*options.jobs) + ": give at least 1");
        }
    } catch (const CLI::CallForHelp&) {
        // CallForHelp is itself a ParseError, so its handler has to come before the general one. A
        // --help with no command, or after `help`, matches none of the four and gives the
        // program's help.
        for (const CLI::App* command : {list, convert, exportCommand, preview}) {
            if (command->parsed()) return PrintHelp(CommandHelp(*CommandNamed(command->get_name())));
        }
        return PrintHelp(MatimportHelp());
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e, std::cout, std::cerr);  // --version, to standard output
            std::fflush(stdout);
            return kExitOk;
        }
        std::string message = e.what();
        // A missing FILE or output folder is a RequiredError too, but then a subcommand was parsed
        // and CLI11's message stands. With none parsed, `matimport lst a.axf` gets "unknown
        // command 'lst'", and a first argument starting with '-' gets "missing command".
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && app.get_subcommands().empty()) {
            const bool named = argc > 1 && argv[1][0] != '-';
            message = named ? "unknown command '" + std::string(argv[1]) + "' (list, convert, export or preview)"
                            : "missing command (list, convert, export or preview)";
        }
        // "--help" added to the same command line gives the help of the command it names. The
        // message quotes the arguments, file names a shell may have expanded among them.
        std::fprintf(stderr, "matimport: %s (try --help)\n", TerminalSafe(message).c_str());
        return kExitUsage;
    }
    options.file = options.inputs.front();
    options.strict = strict && !lenient;
    // Without any of the three flags options.progress keeps the value it came with. The order of
    // these two lines decides nothing, since --progress is refused beside either of the others.
    if (progress) options.progress = true;
    if (noProgress || options.quiet) options.progress = false;
    return std::nullopt;
}
