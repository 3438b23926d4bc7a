// The SDK logger's lines on standard error, its interface answers, and the executable's
// directory that start-up registers.
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "MdlTestSupport.h"
#include "mdlimport/MdlSdk.h"

// The MDL import under test.
using namespace mdlimport;

namespace {

using mi::base::Message_severity;

struct SeverityCase {
    Message_severity level;
    const char* expected;
};

const SeverityCase kSeverityCases[] = {
    {mi::base::MESSAGE_SEVERITY_FATAL, "fatal: x\n"},
    {mi::base::MESSAGE_SEVERITY_ERROR, "error: x\n"},
    {mi::base::MESSAGE_SEVERITY_WARNING, "warn:  x\n"},
    {mi::base::MESSAGE_SEVERITY_INFO, "info:  x\n"},
    {mi::base::MESSAGE_SEVERITY_VERBOSE, ""},
    {mi::base::MESSAGE_SEVERITY_DEBUG, ""},
    {mi::base::MESSAGE_SEVERITY_FORCE_32_BIT, ""},
};

TEST(MdlLogger, WritesOneLinePerSeverityWithItsPrefix) {
    mi::base::Handle<MdlLogger> logger(new MdlLogger);
    for (const SeverityCase& c : kSeverityCases) {
        SCOPED_TRACE(static_cast<unsigned>(c.level));
        {
            mdltest::StderrCapture capture;
            logger->message(c.level, "MDLC", mi::base::Message_details{7, 3, 0, 0}, "x");
            EXPECT_EQ(capture.Finish(), c.expected);
        }
        {
            mdltest::StderrCapture capture;
            logger->message(c.level, "DB", "x");
            EXPECT_EQ(capture.Finish(), c.expected) << "the form without details";
        }
    }
}

TEST(MdlLogger, KeepsTheTextAsItIsAndFlushesEachLine) {
    mi::base::Handle<MdlLogger> logger(new MdlLogger);
    mdltest::StderrCapture capture;
    // Fully buffered, so the line reaches the file only if the logger flushes.
    static char buffer[4096];
    setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    logger->message(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", "a.mdl:3:7: 100% %s wrong");
    char path[64];
    const ssize_t length = readlink("/proc/self/fd/2", path, sizeof path - 1);
    ASSERT_GT(length, 0);
    path[length] = '\0';
    const std::string seen = mdltest::ReadFile(path);
    setvbuf(stderr, nullptr, _IONBF, 0);
    EXPECT_EQ(seen, "error: a.mdl:3:7: 100% %s wrong\n");
    EXPECT_EQ(capture.Finish(), "error: a.mdl:3:7: 100% %s wrong\n");
}

// A module's names reach the SDK's lines, and a file may spell them with terminal controls:
// printed, every one is a visible escape, and the line stays one line.
TEST(MdlLogger, PrintsControlsOfTheTextAsEscapes) {
    struct Case {
        const char* text;
        const char* printed;
    } const cases[] = {
        {"plain text, a\\b and caf\xc3\xa9 \xe6\x9d\x90", "plain text, a\\b and caf\xc3\xa9 \xe6\x9d\x90"},
        {"title\x1b]0;owned\x07", "title\\x1b]0;owned\\x07"},
        {"two\nmatimport: forged\r", "two\\x0amatimport: forged\\x0d"},
        {"del\x7f c1\xc2\x9b" "31m", "del\\x7f c1\\u009b31m"},
        {"abc\xe2\x80\xae" "fdp \xe2\x81\xa6iso\xe2\x81\xa9", "abc\\u202efdp \\u2066iso\\u2069"},
        {"bad \xff \xc3 \xe2\x80 \xc0\xaf \xed\xa0\x80", "bad \\xff \\xc3 \\xe2\\x80 \\xc0\\xaf \\xed\\xa0\\x80"},
    };
    mi::base::Handle<MdlLogger> logger(new MdlLogger);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(PrintableSdkText(c.text), c.printed);
        mdltest::StderrCapture capture;
        logger->message(mi::base::MESSAGE_SEVERITY_WARNING, "MDLC", c.text);
        EXPECT_EQ(capture.Finish(), std::string("warn:  ") + c.printed + "\n");
    }
}

TEST(MdlLogger, AnswersOnlyItsOwnInterfacesAndCountsReferences) {
    auto* logger = new MdlLogger;
    EXPECT_TRUE(logger->get_iid() == mi::base::ILogger::IID());
    const mi::base::IInterface* asLogger = logger->get_interface(mi::base::ILogger::IID());
    const mi::base::IInterface* asRoot = logger->get_interface(mi::base::IInterface::IID());
    EXPECT_EQ(asLogger, static_cast<mi::base::ILogger*>(logger));
    EXPECT_NE(asRoot, nullptr);
    EXPECT_EQ(logger->get_interface(mi::neuraylib::INeuray::IID()), nullptr);
    EXPECT_EQ(logger->get_interface(mi::neuraylib::IMdl_compiler::IID()), nullptr);
    // Created with 1, plus the two answered queries.
    EXPECT_EQ(logger->retain(), 4u);
    EXPECT_EQ(logger->release(), 3u);
    asLogger->release();
    asRoot->release();
    EXPECT_EQ(logger->release(), 0u);  // deleted here; the sanitizers see a double delete or leak
}

struct DirectoryCase {
    const char* executable;
    const char* directory;
};

TEST(ExecutableDirectory, IsEverythingBeforeTheLastSeparator) {
    const DirectoryCase cases[] = {
        {"/opt/viewer/bin/viewer", "/opt/viewer/bin"},
        {"/opt/viewer/bin/", "/opt/viewer/bin"},
        {"/viewer", "/"},  // the root stays a real directory
        {"viewer", ""},
        {"", ""},
        {"/srv/a\\b/viewer", "/srv/a\\b"},  // a backslash is an ordinary character here
    };
    for (const DirectoryCase& c : cases) {
        EXPECT_EQ(ExecutableDirectoryOf(c.executable), c.directory) << c.executable;
    }
}

TEST(ExecutableDirectory, IsTheFolderOfTheRunningTest) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetExecutableDirectory(), self.parent_path().string());
    EXPECT_FALSE(GetExecutableDirectory().empty());
}

}  // namespace
