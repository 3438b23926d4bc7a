// The folder a run writes (`--out DIR`), put in place whole when the run is done, and kept
// from a second run meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A run's outputs go to a staging folder beside DIR (".NAME.matimport-XXXXXX" in its
// parent), which Commit exchanges with DIR in one rename (renameat2 RENAME_EXCHANGE): a
// reader of DIR sees the old outputs or all the new ones, never a mix, whatever happens
// to the run. Files in DIR the run did not write (the user's, or a file of an earlier run
// the run wrote no new copy of) are moved into the new DIR after the exchange.
//
// DIR and the staging folder are locked (flock) for the whole run: a second run into DIR
// is refused while the first lasts. A staging folder left by a run that was killed is
// taken up by the next run into DIR: removed when it was still being written, its files
// moved back into DIR when the run was killed between the exchange and the move.
//
// Every failure throws std::runtime_error with the reason. Without Commit (a failed or
// interrupted run), the staging folder is removed when the object goes and DIR is as it was.
class OutputFolder {
public:
    // Creates DIR (and its parents) when it does not exist. A link to a folder stands for
    // that folder; a dangling link, a file or a locked DIR is refused.
    explicit OutputFolder(const std::filesystem::path& folder);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Where the run writes: the staging folder.
    const std::filesystem::path& Path() const { return staging_; }
    // DIR, as the user named it.
    const std::filesystem::path& Final() const { return named_; }
    // Puts the outputs in place.
    void Commit();

private:
    // A descriptor, closed (and its lock released) when it goes, a throwing constructor too.
    struct Descriptor {
        int fd = -1;
        Descriptor() = default;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor();
    };

    std::filesystem::path named_;
    std::filesystem::path folder_;  // DIR, with a link to it resolved
    std::filesystem::path staging_;
    std::filesystem::path shownStaging_;  // staging_ as registered for ShownPath
    Descriptor folderFd_;
    Descriptor stagingFd_;
};

// Stages folder into staged; the reason when it is refused.
std::optional<std::string> Stage(std::optional<OutputFolder>& staged, const std::filesystem::path& folder);

// A sub-folder the tool makes inside a folder of its own; refused when the name is taken by
// anything but a folder (a link to one included), so that no write goes through a link.
void MakeOwnFolder(const std::filesystem::path& folder);

// A path as messages show it: a path in a live staging folder as the path it will have in
// DIR, so that a user is told of the file they asked for.
std::filesystem::path ShownPath(const std::filesystem::path& path);
