// What every data tool does with its command line, as a user of a command-line tool expects: --help
// prints the usage on standard output and succeeds; an unknown option or word is refused with a line
// that names it and the usage, on standard error, with status 2, and nothing is written.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::RunProgram;
using testsupport::TempDir;

std::string Tool(const std::string& name) { return testsupport::ToolsDir() + "/" + name; }

TEST(ToolUsage, HelpGoesToStandardOutputAndSucceeds) {
    for (const char* tool : {"vael-pack", "vael-demo", "vael-script"}) {
        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(tool) + " " + help);
            std::string out, err;
            EXPECT_EQ(RunProgram({Tool(tool), help}, &out, &err), 0);
            EXPECT_EQ(out.rfind("usage: " + std::string(tool), 0), 0u) << out;
            EXPECT_EQ(err, "");
        }
    }
}

TEST(ToolUsage, UnknownOptionsAndWordsAreRefusedWithTheUsage) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* named; // what the refusal line names
    } cases[] = {
        {{"vael-pack", "frobnicate"}, "frobnicate"},
        {{"vael-pack", "pack", "--fast", "a", "b"}, "--fast"},
        {{"vael-pack", "list"}, "list"},
        {{"vael-pack"}, "no command"},
        {{"vael-demo", "help"}, "help"},
        {{"vael-demo", "--frobnicate", "out"}, "--frobnicate"},
        {{"vael-demo", "one", "two"}, "two"},
        {{"vael-demo"}, "no output folder"},
        {{"vael-script", "--frobnicate", "x.vs"}, "--frobnicate"},
        {{"vael-script", "a.vs", "b.vs"}, "b.vs"},
        {{"vael-script"}, "no script"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = c.args;
        SCOPED_TRACE(testing::PrintToString(argv));
        argv[0] = Tool(argv[0]);
        std::string out, err;
        {
            testsupport::ScopedCwd cwd(dir.Path());
            EXPECT_EQ(RunProgram(argv, &out, &err), 2);
        }
        EXPECT_EQ(out, "");
        const std::string first = err.substr(0, err.find('\n'));
        EXPECT_EQ(first.rfind(c.args[0] + ": ", 0), 0u) << err;
        EXPECT_NE(first.find(c.named), std::string::npos) << err;
        EXPECT_NE(err.find("usage: " + c.args[0]), std::string::npos) << err;
    }
    // Nothing was written where the refused commands ran.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

} // namespace
