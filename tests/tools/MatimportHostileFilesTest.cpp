// matimport as a user runs it, against a hostile or unlucky file system: FIFOs, folders and
// links under material names, links already at the names of its outputs, files named "."
// and "..", a full disk, a run killed or interrupted in the middle of a write, two runs
// into one folder, a thread that cannot be made. After each: nothing changed outside the
// run's folder, no output under its final name is incomplete, and the exit status and
// message are the documented ones.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AxFModelBuilders.h"
#include "MatimportRun.h"
#include "ScopedEnv.h"
#include "ToolsFixture.h"
#include "axf/standin/AxFStandIn.h"

namespace toolstest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every entry under root but the runs' captured streams: a file's bytes, a link's target, a
// folder as such.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(root).string();
        if (name == "stdout.txt" || name == "stderr.txt") continue;
        if (it->is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[name] = "folder";
        } else if (it->is_regular_file()) {
            entries[name] = testsupport::TempDir::Read(it->path());
        } else {
            entries[name] = "special";
        }
    }
    return entries;
}

// The entries of a snapshot outside the folder named out.
std::map<std::string, std::string> Outside(std::map<std::string, std::string> entries, const std::string& out) {
    for (auto it = entries.begin(); it != entries.end();) {
        it = it->first == out || it->first.rfind(out + "/", 0) == 0 ? entries.erase(it) : std::next(it);
    }
    return entries;
}

// What is wrong with the outputs of a conversion in folder: a temporary or staging file in
// it, a document that is not whole, a file the document names that is missing or empty.
std::string Incomplete(const fs::path& folder) {
    std::string wrong;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name[0] == '.') wrong += "a temporary file " + it->path().string() + "\n";
        if (name != "material.json") continue;
        const json document = json::parse(testsupport::TempDir::Read(it->path()), nullptr, false);
        if (document.is_discarded()) {
            wrong += it->path().string() + " is not whole\n";
            continue;
        }
        for (const json& m : document["materials"]) {
            std::vector<std::string> files;
            if (m["preview"].contains("file")) files.push_back(m["preview"]["file"]);
            for (const auto& [key, p] : m["material"]["parameters"].items()) {
                if (p["kind"] == "texture" && p["value"].contains("files")) {
                    for (const json& f : p["value"]["files"]) files.push_back(f);
                }
            }
            for (const std::string& f : files) {
                std::error_code error;
                if (fs::file_size(it->path().parent_path() / f, error) == 0 || error) wrong += f + " missing\n";
            }
        }
    }
    return wrong;
}

class HostileFiles : public ToolsTest {
public:
    // A file of one SVBRDF material of this name, with a 2x2 albedo.
    std::string WriteAxf(const fs::path& path, const std::string& material) {
        axfstandin::File file;
        file.materials.push_back({material, {axfmodel::SvbrdfRepresentation({axfmodel::FilledTexture(
                                                "DiffuseColor", 2, 2, {0.25f, 0.25f, 0.25f})})}});
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(axfstandin::WriteFile(path.string(), file)) << path;
        return path.string();
    }

protected:
    fs::path Out() const { return Dir() / "out"; }
    // out holding the outputs of an earlier, complete run, of a material named "Old".
    void EarlierRun() {
        const MatimportRun run = RunMatimport(Dir(), {"convert", WriteAxf(Dir() / "old.axf", "Old"), "--out", Out()});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // The material named by out's document.
    std::string OutMaterial() const {
        return json::parse(ReadText(Out() / "material.json"))["materials"][0]["name"];
    }
    static RunSetup Hooked() {
        RunSetup setup;
        setup.program = MATIMPORT_CRASHING_PATH;
        return setup;
    }
};

// --- one run, start to end ---------------------------------------------------------------

struct RunCase {
    const char* what;
    // Makes the files the case needs under the test's folder; gives the arguments.
    std::function<std::vector<std::string>(HostileFiles&, const fs::path& dir)> prepare;
    std::optional<std::pair<const char*, const char*>> hook;  // a hook of the tests' build
    int status;
    std::string message;  // a line of standard error, "DIR" for the test's folder
    bool outKept;         // out still holds the earlier run's outputs
};

TEST_F(HostileFiles, EachCaseEndsAsDocumentedAndTouchesNothingOutsideItsFolder) {
    const auto file = [](HostileFiles& t, const fs::path& dir) { return t.WriteAxf(dir / "new.axf", "New"); };
    const auto threeFiles = [&](HostileFiles& t, const fs::path& dir) {
        return std::vector<std::string>{"convert", file(t, dir / "a"), file(t, dir / "b"), file(t, dir / "c"),
                                        "--jobs", "3", "--out", (dir / "out").string()};
    };
    const RunCase cases[] = {
        {"a FIFO named as an AxF file",
         [](HostileFiles&, const fs::path& dir) {
             ::mkfifo((dir / "x.axf").c_str(), 0644);
             return std::vector<std::string>{"convert", (dir / "x.axf").string(), "--out", (dir / "out").string()};
         },
         std::nullopt, 2, "DIR/x.axf: error file.not_a_file", true},
        {"a FIFO, a folder, a dangling link and a link loop in a folder",
         [&](HostileFiles& t, const fs::path& dir) {
             file(t, dir / "lib");
             ::mkfifo((dir / "lib" / "pipe.axf").c_str(), 0644);
             fs::create_directories(dir / "lib" / ".axf");
             fs::create_directories(dir / "lib" / "folder.mdl");
             fs::create_symlink("nowhere.axf", dir / "lib" / "dangling.axf");
             fs::create_symlink("loop", dir / "lib" / "loop");
             return std::vector<std::string>{"convert", (dir / "lib").string(), "--out", (dir / "out").string()};
         },
         std::nullopt, 0,
         "  DIR/lib/.axf: a folder\n  DIR/lib/dangling.axf: a dangling link\n  DIR/lib/folder.mdl: a folder\n"
         "  DIR/lib/loop: a link loop\n  DIR/lib/pipe.axf: a FIFO, not a regular file\n",
         false},
        {"links at the names of the outputs",
         [&](HostileFiles& t, const fs::path& dir) {
             HostileFiles::WriteText(dir / "victim", "mine");
             fs::create_directories(dir / "victims");
             for (const char* name : {"material.json", "0_albedo.exr", "index.html", "0_preview.png"}) {
                 fs::remove(dir / "out" / name);
                 fs::create_symlink("../victim", dir / "out" / name);
             }
             fs::remove_all(dir / "out" / "thumbs");
             fs::create_symlink("../victims", dir / "out" / "thumbs");
             return std::vector<std::string>{"convert", file(t, dir), "--out", (dir / "out").string()};
         },
         std::nullopt, 0, "", false},
        {"files named ...axf and ..axf, whose stems are .. and .",
         [](HostileFiles& t, const fs::path& dir) {
             t.WriteAxf(dir / "dots" / "...axf", "New");
             t.WriteAxf(dir / "dots" / "..axf", "New");
             return std::vector<std::string>{"convert", (dir / "dots").string(), "--out", (dir / "out").string()};
         },
         std::nullopt, 0, "", false},
        {"a dangling link as --out",
         [&](HostileFiles& t, const fs::path& dir) {
             fs::create_symlink("nowhere", dir / "dangl");
             return std::vector<std::string>{"convert", file(t, dir), "--out", (dir / "dangl").string()};
         },
         std::nullopt, 2, "matimport: cannot write into DIR/dangl: it is a symbolic link to nowhere, which does not exist",
         true},
        {"a full disk while a texture is written",
         [&](HostileFiles& t, const fs::path& dir) {
             return std::vector<std::string>{"convert", file(t, dir), "--out", (dir / "out").string()};
         },
         std::make_pair("MATIMPORT_TEST_FAIL_WRITE", "0_albedo.exr"), 2,
         "matimport: cannot write DIR/out/0_albedo.exr: No space left on device", true},
        {"a full disk while the contact sheet is written, in a batch",
         [&](HostileFiles& t, const fs::path& dir) {
             return std::vector<std::string>{"convert", file(t, dir / "a"), file(t, dir / "b"), "--out",
                                             (dir / "out").string()};
         },
         std::make_pair("MATIMPORT_TEST_FAIL_WRITE", "index.html"), 2, ": No space left on device", true},
        {"no launcher thread can be made",
         threeFiles,
         std::make_pair("MATIMPORT_TEST_LAUNCHERS", "0"), 2,
         "matimport: cannot start a thread of the batch: thread: Resource temporarily unavailable", true},
        {"the second launcher thread cannot be made",
         threeFiles,
         std::make_pair("MATIMPORT_TEST_LAUNCHERS", "1"), 2,
         "/new.axf: not run: cannot start a thread of the batch", true},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Dir());
        fs::create_directories(Dir());
        EarlierRun();
        const std::map<std::string, std::string> before = Snapshot(Out());
        const std::vector<std::string> args = c.prepare(*this, Dir());
        const std::map<std::string, std::string> outside = Outside(Snapshot(Dir()), "out");
        std::optional<testsupport::ScopedEnv> hook;
        if (c.hook) hook.emplace(c.hook->first, c.hook->second);
        const MatimportRun run = RunMatimport(Dir(), args, c.hook ? Hooked() : RunSetup{});
        EXPECT_EQ(run.status, c.status) << run.err;
        std::string message = c.message;
        for (std::size_t at; (at = message.find("DIR")) != std::string::npos;) message.replace(at, 3, Dir().string());
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(Outside(Snapshot(Dir()), "out"), outside) << "changed outside out";
        if (c.outKept) {
            EXPECT_EQ(Snapshot(Out()), before);
        } else {
            EXPECT_EQ(Incomplete(Out()), "");
        }
    }
}

// The outputs a link stood at are files now, and the links' targets are as they were (the
// case above checks the targets; this one what took the links' places).
TEST_F(HostileFiles, LinksAtOutputNamesAreReplacedByTheOutputs) {
    EarlierRun();
    WriteText(Dir() / "victim", "mine");
    fs::remove(Out() / "material.json");
    fs::create_symlink("../victim", Out() / "material.json");
    const MatimportRun run = RunMatimport(Dir(), {"convert", WriteAxf(Dir() / "new.axf", "New"), "--out", Out()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::is_symlink(Out() / "material.json"));
    EXPECT_EQ(OutMaterial(), "New");
    EXPECT_EQ(ReadText(Dir() / "victim"), "mine");
}

// An export's assets likewise: links at their names are replaced, their targets untouched,
// and the export answers as into a fresh folder.
TEST_F(HostileFiles, LinksAtExportedAssetNamesAreReplacedByTheAssets) {
    const std::string file = WriteAxf(Dir() / "new.axf", "New");
    const MatimportRun fresh = RunMatimport(Dir(), {"export", file, "--gltf", (Dir() / "fresh").string()});
    ASSERT_NE(fresh.status, 2) << fresh.err;
    const fs::path assets = Dir() / "assets";
    fs::create_directories(assets);
    WriteText(Dir() / "victim", "mine");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir() / "fresh")) {
        names.push_back(entry.path().filename().string());
        fs::create_symlink("../victim", assets / names.back());
    }
    ASSERT_GE(names.size(), 2u) << "an asset and its buffer at least";
    const MatimportRun run = RunMatimport(Dir(), {"export", file, "--gltf", assets.string()});
    EXPECT_EQ(run.status, fresh.status) << run.err;
    EXPECT_EQ(ReadText(Dir() / "victim"), "mine");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::is_symlink(assets / name));
        EXPECT_EQ(ReadText(assets / name), ReadText(Dir() / "fresh" / name));
    }
}

// A full disk for real: a small tmpfs, where the test may mount one (it needs the right to).
TEST_F(HostileFiles, AFullTmpfsFailsTheRunAndKeepsTheEarlierOutputs) {
    const fs::path disk = Dir() / "disk";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    const fs::path out = disk / "out";
    const std::string small = WriteAxf(Dir() / "small.axf", "Old");
    const MatimportRun first = RunMatimport(Dir(), {"convert", small, "--out", out.string()});
    // 256x256 floats of three channels, uncompressed: 768 KiB, more than the disk holds.
    axfstandin::File big;
    big.materials.push_back(
        {"New", {axfmodel::SvbrdfRepresentation({axfmodel::FilledTexture("DiffuseColor", 256, 256, {0.5f, 0.5f, 0.5f})})}});
    ASSERT_TRUE(axfstandin::WriteFile((Dir() / "big.axf").string(), big));
    const std::map<std::string, std::string> before = Snapshot(disk);
    const MatimportRun run =
        RunMatimport(Dir(), {"convert", (Dir() / "big.axf").string(), "--out", out.string(), "--exr-compression=none"});
    const std::map<std::string, std::string> after = Snapshot(disk);
    ::umount(disk.c_str());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(after, before);
}

// --- memory ---------------------------------------------------------------------------------

// The sanitizers reserve more address space than any limit here leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A module of 65536 materials (the most a module may declare) under address-space limits
// from what a run needs to far less: each run ends with its exit status, 2 with the limit
// named when memory ran out, never by a signal (the document being freed while memory is
// short used to end it).
TEST_F(HostileFiles, MemoryExhaustionEndsInExit2WithTheLimit) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory does not fit the limits";
    std::string module = "mdl 1.6;\n";
    // As many materials as a module may declare.
    for (int i = 0; i < 1 << 16; ++i) module += "export material m" + std::to_string(i) + "() = material();\n";
    WriteText(Dir() / "many.mdl", module);
    const std::vector<std::string> commands[] = {
        {"list", (Dir() / "many.mdl").string(), "--json"},
        {"convert", (Dir() / "many.mdl").string(), "--bake-resolution", "8", "--no-progress"},
    };
    for (const std::vector<std::string>& args : commands) {
        bool exhausted = false;
        for (const rlim_t mib : {120, 200, 300, 450}) {
            SCOPED_TRACE(args[0] + " within " + std::to_string(mib) + " MiB");
            RunSetup setup;
            setup.addressSpace = mib << 20;
            setup.stdoutPath = "/dev/null";
            const MatimportRun run = RunMatimport(Dir(), args, setup);
            ASSERT_GE(run.status, 0) << "ended by signal " << run.signal << ": " << run.err;
            if (run.status != 2) continue;
            exhausted = true;
            EXPECT_EQ(run.err, "matimport: out of memory (std::bad_alloc): the address space of the process is "
                               "limited to " + std::to_string(mib) + " MiB (ulimit -v)\n");
        }
        EXPECT_TRUE(exhausted) << args[0] << ": memory never ran out";
    }
}

// --- a run stopped in the middle of a write ------------------------------------------------

// Whether a process ends, ours or not (the guard only keeps a broken build from hanging the test).
bool Ends(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, 60000) == 1;
    ::close(fd);
    return ended;
}

// matimport (the tests' build) started with its standard streams in folder, held at its
// first write of a file named hold; Held() gives the pid of the process that holds.
class HeldRun {
public:
    HeldRun(const fs::path& folder, const std::vector<std::string>& args, const std::string& hold) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const testsupport::ScopedEnv name("MATIMPORT_TEST_HOLD_WRITE", hold);
        const testsupport::ScopedEnv fd("MATIMPORT_TEST_HOLD_FD", std::to_string(fds[1]));
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open((folder / "held-stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(127);
            RunSetup setup;
            setup.program = MATIMPORT_CRASHING_PATH;
            std::vector<std::string> full{setup.program};
            full.insert(full.end(), args.begin(), args.end());
            detail::Exec(setup, (folder / "held-stdout.txt").string(), full);
        }
        ::close(fds[1]);
        held_ = fds[0];
    }
    ~HeldRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (held_ >= 0) ::close(held_);
    }
    pid_t Pid() const { return pid_; }
    // The pid of the process held in its write; -1 when every process ended without.
    pid_t Held() {
        std::string line;
        char c = 0;
        while (::read(held_, &c, 1) == 1 && c != '\n') line += c;
        return line.empty() ? -1 : static_cast<pid_t>(std::atoi(line.c_str()));
    }
    // The raw wait status; a run that does not end is killed and fails the test.
    int Wait() {
        if (!Ends(pid_)) {
            ADD_FAILURE() << "the run did not end";
            ::kill(pid_, SIGKILL);
        }
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return raw;
    }

private:
    pid_t pid_ = -1;
    int held_ = -1;
    bool reaped_ = false;
};

struct StopCase {
    const char* what;
    bool batch;        // two files, each a worker of a batch
    const char* hold;  // the file whose first write is held
    int signal;        // sent to the run (the batch's parent)
};

TEST_F(HostileFiles, ARunStoppedInAWriteLeavesTheEarlierOutputsAndNoWorker) {
    const StopCase cases[] = {
        {"kill -9 while material.json is written", false, "material.json", SIGKILL},
        {"kill -9 while a texture is written", false, "0_albedo.exr", SIGKILL},
        {"SIGINT while a texture is written", false, "0_albedo.exr", SIGINT},
        {"SIGINT to a batch while a worker writes", true, "material.json", SIGINT},
        {"SIGTERM to a batch while a worker writes", true, "index.html", SIGTERM},
        {"kill -9 of a batch while a worker writes", true, "0_albedo.exr", SIGKILL},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Dir());
        fs::create_directories(Dir());
        EarlierRun();
        const std::map<std::string, std::string> before = Snapshot(Dir());
        std::vector<std::string> args{"convert", WriteAxf(Dir() / "in" / "a.axf", "New")};
        if (c.batch) args.push_back(WriteAxf(Dir() / "in" / "b.axf", "New"));
        args.insert(args.end(), {"--out", Out().string()});
        HeldRun run(Dir(), args, c.hold);
        const pid_t holder = run.Held();
        ASSERT_GT(holder, 0) << "never reached the write";
        ::kill(run.Pid(), c.signal);
        const int raw = run.Wait();
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal) << raw;
        EXPECT_TRUE(Ends(holder)) << "the worker outlived the batch";
        if (c.batch && c.signal != SIGKILL) {
            const std::string err = ReadText(Dir() / "held-stderr.txt");
            EXPECT_NE(err.find(std::string("matimport: interrupted by SIG") + sigabbrev_np(c.signal) +
                               ": the workers are stopped, " + Out().string() + " is left as it was\n"),
                      std::string::npos)
                << err;
        }
        // Out is as the earlier run left it. A run that could not clean up (a batch killed
        // by SIGKILL, a single file's run by any signal) leaves its staging folder beside
        // out, which the next run into out takes up.
        std::map<std::string, std::string> now = Outside(Snapshot(Dir()), "in");
        std::map<std::string, std::string> expected = before;
        for (auto it = now.begin(); it != now.end();) {
            const bool staging = it->first.rfind(".out.matimport-", 0) == 0;
            // Only a process killed outright, or one run without a batch's handlers, leaves one.
            EXPECT_TRUE(!staging || c.signal == SIGKILL || !c.batch) << it->first;
            it = staging || it->first.rfind("held-", 0) == 0 ? now.erase(it) : std::next(it);
        }
        EXPECT_EQ(now, expected);
        const MatimportRun next = RunMatimport(Dir(), {"convert", (Dir() / "in" / "a.axf").string(), "--out", Out()});
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(OutMaterial(), "New");
        EXPECT_EQ(Incomplete(Out()), "");
        for (const auto& entry : fs::directory_iterator(Dir())) {
            EXPECT_EQ(entry.path().filename().string().rfind(".out.", 0), std::string::npos) << entry.path();
        }
    }
}

// Two runs into one folder: the second is refused while the first writes, and leaves out as
// it was.
TEST_F(HostileFiles, ASecondRunIntoAFolderBeingWrittenIsRefused) {
    for (const char* hold : {"material.json", "0_albedo.exr"}) {
        SCOPED_TRACE(hold);
        fs::remove_all(Out());
        EarlierRun();
        const std::string file = WriteAxf(Dir() / "new.axf", "New");
        HeldRun first(Dir(), {"convert", file, "--out", Out().string()}, hold);
        ASSERT_GT(first.Held(), 0);
        const MatimportRun second = RunMatimport(Dir(), {"convert", file, "--out", Out().string()});
        EXPECT_EQ(second.status, 2);
        EXPECT_EQ(second.err, "matimport: cannot write into " + Out().string() +
                                  ": another matimport run is writing it (it is locked); wait for that run to end, "
                                  "or choose another folder\n");
        EXPECT_EQ(OutMaterial(), "Old");
    }
}

}  // namespace
}  // namespace toolstest
