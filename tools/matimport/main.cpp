// matimport: a small command-line host. It loads the import module like a host does,
// lists the materials of a file and creates host materials from them, and says on
// standard error and in its exit status what the module reported on the way.
#include <optional>

#include "cli/CommandLine.h"
#include "commands/Dispatch.h"

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> exit = ParseCommandLine(argc, argv, options)) return *exit;
    return Dispatch(options);
}
