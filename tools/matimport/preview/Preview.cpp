// Finding node, the render script and Chromium, and running the script in a child process.
#include "preview/Preview.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <system_error>

#include "cli/ExitStatus.h"

// Looks for node, a render script, two npm packages and Chromium, then runs the script in a child
// process and turns its output and exit code into a RenderResult. FindWebTools has to succeed
// first, because RenderPreviews takes the paths it found as they are and checks none of them
// again. The lookups share one error string, which the first lookup that fails fills in and which
// names that one missing piece. A run goes through fixed stages: build the arguments, spawn with
// standard output on a pipe, read the pipe to its end, reap the child, then translate how it
// ended.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Both checks are needed: access with X_OK also succeeds on a directory that can be searched, so a
// folder called node would otherwise pass. The error_code overload makes a missing file a plain
// false instead of an exception.
bool IsExecutable(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

// Walks PATH by hand. An empty entry means the current folder, so "/a::/b" is tried as /a, then
// ".", then /b, and an unset or empty PATH comes down to "." alone.
std::optional<fs::path> OnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string entries = path != nullptr ? path : "";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = entries.find(':', start);
        const std::string dir = entries.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const fs::path file = fs::path(dir.empty() ? "." : dir) / name;
        if (IsExecutable(file)) return file;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

// The program named by variable, or the first of names on PATH.
std::optional<fs::path> FindProgram(const char* variable, std::initializer_list<const char*> names,
                                    const std::string& what, std::string& why) {
    // A variable that is set decides the matter: a bad value is an error and does not fall back to
    // PATH, so a mistyped setting cannot quietly pick another program. An empty value counts as
    // unset.
    if (const char* set = std::getenv(variable); set != nullptr && *set != '\0') {
        if (IsExecutable(set)) return fs::path(set);
        why = std::string(variable) + " names " + set + ", which is no executable " + what;
        return std::nullopt;
    }
    for (const char* name : names) {
        if (std::optional<fs::path> found = OnPath(name)) return found;
    }
    // The message quotes the first name as the usual one, so names must not be empty.
    why = "no " + what + " on PATH (" + names.begin()[0] +
          "); install it with `bash scripts/setup.sh web` or name it in " + variable;
    return std::nullopt;
}

bool HoldsRenderer(const fs::path& dir) {
    std::error_code error;
    return fs::is_regular_file(dir / "render.mjs", error);
}

std::optional<fs::path> FindWebDir(std::string& why) {
    if (const char* set = std::getenv(kWebDirVariable); set != nullptr && *set != '\0') {
        if (HoldsRenderer(set)) return fs::path(set);
        why = std::string(kWebDirVariable) + " names " + set + ", which holds no render.mjs";
        return std::nullopt;
    }
    std::error_code error;
    // The link gives the real place of the running executable, however it was called:
    // /opt/m/bin/matimport leads to /opt/m/share/matimport/web. If the link cannot be read, only
    // this candidate is dropped and the source folder is still tried.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path installed = self.parent_path().parent_path() / "share" / "matimport" / "web";
        if (HoldsRenderer(installed)) return installed;
    }
    if (HoldsRenderer(MATIMPORT_WEB_SOURCE_DIR)) return fs::path(MATIMPORT_WEB_SOURCE_DIR);
    why = std::string("no render.mjs in share/matimport/web beside matimport's bin/ or in ") +
          MATIMPORT_WEB_SOURCE_DIR + "; name its folder in " + kWebDirVariable;
    return std::nullopt;
}

}  // namespace

std::optional<WebTools> FindWebTools(std::string& why) {
    WebTools tools;
    std::optional<fs::path> node = FindProgram(kNodeVariable, {"node", "nodejs"}, "node", why);
    if (!node) return std::nullopt;
    tools.node = *node;
    std::optional<fs::path> webDir = FindWebDir(why);
    if (!webDir) return std::nullopt;
    tools.webDir = *webDir;
    // Looks only for each package's package.json, which shows that it was unpacked, not that it
    // loads.
    for (const char* package : {"three", "puppeteer-core"}) {
        std::error_code error;
        if (!fs::is_regular_file(tools.webDir / "node_modules" / package / "package.json", error)) {
            why = "the npm package " + std::string(package) + " is not installed in " +
                  (tools.webDir / "node_modules").string() + "; install it with `bash scripts/setup.sh web`";
            return std::nullopt;
        }
    }
    std::optional<fs::path> chromium =
        FindProgram(kChromiumVariable, {"chromium", "chromium-browser"}, "Chromium", why);
    if (!chromium) return std::nullopt;
    tools.chromium = *chromium;
    return tools;
}

RenderResult RenderPreviews(const WebTools& tools, const fs::path& folder, const std::vector<RenderAsset>& assets) {
    RenderResult result;
    std::vector<std::string> args = {tools.node.string(), (tools.webDir / "render.mjs").string(), "--chromium",
                                     tools.chromium.string(), "--out", folder.string(), "--print0"};
    // Each asset after its caption and failure; --asset takes the path whatever it starts with.
    for (const RenderAsset& asset : assets) {
        args.insert(args.end(), {"--caption", asset.caption});
        if (!asset.failure.empty()) args.insert(args.end(), {"--failed", asset.failure});
        args.insert(args.end(), {"--asset", asset.file.string()});
    }
    // argv borrows the buffers of the strings in args, so args must not change or go away from
    // here until the child has been spawned. The closing null is what ends the list for
    // posix_spawn.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The child's standard output is a pipe to here: the paths it wrote are read back, and
    // none reaches the terminal unescaped or is lost on a standard output that fails.
    int pipeEnds[2] = {-1, -1};
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        result.why = std::string("cannot make a pipe for the renderer: ") + std::strerror(errno);
        result.status = kExitUsage;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made on standard output does not carry the close-on-exec flag, so it survives into
    // the child while the original pipe ends are closed there.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, which is why started and not errno goes to
    // strerror below. It does no PATH search, so argv[0] has to be a path already.
    const int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (started != 0) {
        ::close(pipeEnds[0]);
        result.why = "cannot start " + tools.node.string() + ": " + std::strerror(started);
        result.status = kExitUsage;
        return result;
    }
    std::string paths;
    char buffer[4096];
    // Read before waiting: a child that fills the pipe blocks until someone drains it, so waiting
    // first could hang both. The loop ends once every write end is closed, which is why the parent
    // has closed its own by now.
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) {
            paths.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(pipeEnds[0]);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) {
            result.why = std::string("cannot wait for the renderer: ") + std::strerror(errno);
            result.status = kExitUsage;
            return result;
        }
    }
    // A path is whole once its NUL has come; a renderer that died mid-path wrote no more.
    for (std::size_t start = 0, end; (end = paths.find('\0', start)) != std::string::npos; start = end + 1) {
        result.written.emplace_back(paths.substr(start, end - start));
    }
    if (!WIFEXITED(raw)) {
        result.why = "the renderer ended by signal " + std::to_string(WTERMSIG(raw));
        result.status = kExitUsage;
        return result;
    }
    const int status = WEXITSTATUS(raw);
    // Exit codes 0 and 1 pass through as they are; any higher one, such as 127, becomes
    // kExitUsage. The pictures collected above stay in the result either way.
    result.status = status <= 1 ? status : kExitUsage;
    return result;
}
