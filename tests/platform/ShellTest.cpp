/*
 * Tests the platform shell helpers: building the desktop opener's argument list for a web address
 * or a file, starting a detached program from an argument vector, message boxes that go to
 * standard error in scripted runs, and a wait that a signal can abandon. WaitForFile polls because
 * a detached program finishes on its own schedule.
 */
#include "platform/Shell.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// Tries 500 times at 10 ms intervals, about five seconds, because SpawnDetached returns before the
// child has run.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(Shell, WebAddressesGoToTheOpenerAsOneUnchangedArgument) {
    // Shell metacharacters and a space in the address must reach the opener as one argument,
    // neither split nor quoted.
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

    // Backslash separators and upper case must still find the lower-case file two folders up from
    // the working directory.
    std::vector<std::string> argv = plat::DesktopOpenCommand(L"..\\..\\GAMELOG.HTM");
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(std::filesystem::canonical(argv[1]).string(), root + "/gamelog.htm");

    // A name that looks like an option stays a file.
    argv = plat::DesktopOpenCommand(L"--help");
    ASSERT_EQ(argv.size(), 2u);
    // A leading "/" shows the name became an absolute path, which the opener cannot mistake for an
    // option.
    EXPECT_EQ(argv[1].front(), '/');

    // "javascript:" and other schemes are no web addresses here: they stay file names.
    argv = plat::DesktopOpenCommand(L"javascript:alert(1)");
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1].front(), '/');

    // An empty name or one with a line break gives no command at all.
    EXPECT_TRUE(plat::DesktopOpenCommand(L"").empty());
    EXPECT_TRUE(plat::DesktopOpenCommand(L"a\nb").empty());
}

TEST(Shell, SpawnPassesEachArgumentWithoutAShell) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.Path());
    std::string name = dir.Path() + "/odd name; touch pwned $(id) 'q' &";
    // The file name is full of shell syntax; the absence of "pwned" afterwards shows no shell read
    // it.
    int pid = plat::SpawnDetached({"touch", name});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForFile(name));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/pwned"));

    // Both a program that cannot be found and an empty argument list report -1.
    EXPECT_EQ(plat::SpawnDetached({"vael-no-such-program-here"}), -1);
    EXPECT_EQ(plat::SpawnDetached({}), -1);
}

TEST(Shell, MessageBoxesOfUnattendedRunsGoToStandardError) {
    // Setting VAEL_INPUT_SCRIPT marks the run as unattended; the box then prints "[title] text"
    // and a newline.
    setenv("VAEL_INPUT_SCRIPT", "x", 1);
    testing::internal::CaptureStderr();
    plat::ShowMessageBox(L"Keyboard", L"two\nlines", plat::MessageBoxIcon::Warning);
    std::string out = testing::internal::GetCapturedStderr();
    unsetenv("VAEL_INPUT_SCRIPT");
    EXPECT_EQ(out, "[Keyboard] two\nlines\n");
}

namespace {
// Atomic because the handler writes it while the test thread reads it.
std::atomic<int> g_SeenSignal{0};
void RecordSignal(int signal) {
    g_SeenSignal.store(signal);
}
} // namespace

// A blocking box must not swallow SIGINT or SIGTERM: the wait ends, the box is abandoned, and the signal
// reaches the handler that was there before (the game's quit request).
TEST(Shell, SignalsEndAnInterruptibleWaitAndReachTheirHandler) {
    for (int signal : {SIGTERM, SIGINT}) {
        struct sigaction recording {
        }, previous{};
        recording.sa_handler = RecordSignal;
        sigemptyset(&recording.sa_mask);
        // The recording handler replaces the current one, which is kept in previous and put back
        // at the end of the loop.
        sigaction(signal, &recording, &previous);
        g_SeenSignal.store(0);

        // Shared so the body owns the flag by value while the abandon callback, running elsewhere,
        // can set it.
        auto release = std::make_shared<std::atomic<bool>>(false);
        bool abandoned = false;
        // The 100 ms delay lets the wait start before the signal arrives.
        std::thread sender([signal] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(getpid(), signal);
        });
        // The body spins until released; the abandon callback marks the abandon and releases the
        // body so it can end.
        const bool finished = plat::WaitInterruptibly(
            [release] {
                while (!release->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            },
            [&] {
                abandoned = true;
                release->store(true);
            });
        sender.join();
        // False means the wait ended because of the signal, not because the body finished.
        EXPECT_FALSE(finished) << signal;
        EXPECT_TRUE(abandoned) << signal;
        EXPECT_EQ(g_SeenSignal.load(), signal);

        // A body that ends by itself: no abandon, no signal.
        g_SeenSignal.store(0);
        abandoned = false;
        // A body that returns at once finishes the wait normally.
        EXPECT_TRUE(plat::WaitInterruptibly([] {}, [&] { abandoned = true; }));
        EXPECT_FALSE(abandoned);
        EXPECT_EQ(g_SeenSignal.load(), 0);
        // Restores the handler that was installed before this iteration.
        sigaction(signal, &previous, nullptr);
    }
}
