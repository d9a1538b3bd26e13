#include "platform/Shell.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(Shell, WebAddressesGoToTheOpenerAsOneUnchangedArgument) {
    std::vector<std::string> argv = plat::DesktopOpenCommand(L"https://example.org/a b?x=1;rm -rf ~&$(id)");
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], "xdg-open");
    EXPECT_EQ(argv[1], "https://example.org/a b?x=1;rm -rf ~&$(id)");
}

TEST(Shell, FilesAreResolvedToAbsolutePaths) {
    testsupport::TempDir dir;
    dir.Write("Game/Bin/x.txt", "");
    dir.Write("gamelog.htm", "");
    testsupport::ScopedCwd cwd(dir.Path() + "/Game/Bin");
    std::string root = std::filesystem::canonical(dir.Path()).string();

    std::vector<std::string> argv = plat::DesktopOpenCommand(L"..\\..\\GAMELOG.HTM");
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(std::filesystem::canonical(argv[1]).string(), root + "/gamelog.htm");

    // A name that looks like an option stays a file.
    argv = plat::DesktopOpenCommand(L"--help");
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1].front(), '/');

    // "javascript:" and other schemes are no web addresses here: they stay file names.
    argv = plat::DesktopOpenCommand(L"javascript:alert(1)");
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1].front(), '/');

    EXPECT_TRUE(plat::DesktopOpenCommand(L"").empty());
    EXPECT_TRUE(plat::DesktopOpenCommand(L"a\nb").empty());
}

TEST(Shell, SpawnPassesEachArgumentWithoutAShell) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.Path());
    std::string name = dir.Path() + "/odd name; touch pwned $(id) 'q' &";
    int pid = plat::SpawnDetached({"touch", name});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForFile(name));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/pwned"));

    EXPECT_EQ(plat::SpawnDetached({"vael-no-such-program-here"}), -1);
    EXPECT_EQ(plat::SpawnDetached({}), -1);
}

TEST(Shell, MessageBoxesOfUnattendedRunsGoToStandardError) {
    setenv("VAEL_INPUT_SCRIPT", "x", 1);
    testing::internal::CaptureStderr();
    plat::ShowMessageBox(L"Keyboard", L"two\nlines", plat::MessageBoxIcon::Warning);
    std::string out = testing::internal::GetCapturedStderr();
    unsetenv("VAEL_INPUT_SCRIPT");
    EXPECT_EQ(out, "[Keyboard] two\nlines\n");
}
