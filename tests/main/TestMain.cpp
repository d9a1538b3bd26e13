// The main function of every test program: the environment the tests expect (headless SDL drivers, a
// settings folder of the process's own, the built tools and the source tree), unless the caller set it,
// then GoogleTest with the listeners the program's own support code added.
#include "main/TestMain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
// Filled by static initialisers, so held in a function-local static that exists before the first of them.
std::vector<testsupport::TestListenerFactory>& ListenerFactories() {
    static std::vector<testsupport::TestListenerFactory> factories;
    return factories;
}
} // namespace

bool testsupport::AddTestListener(TestListenerFactory make) {
    ListenerFactories().push_back(make);
    return true;
}

int main(int argc, char** argv) {
    // CTest runs test processes side by side; each gets its own settings folder so that one test's
    // settings never overwrite another's. It is removed when the program ends.
    std::string ownConfig;
    if (!std::getenv("VAEL_CONFIG_DIR")) {
        ownConfig = std::string(VAEL_TEST_BUILD_DIR "/test-config/") + std::to_string(getpid());
        setenv("VAEL_CONFIG_DIR", ownConfig.c_str(), 1);
    }
    const char* defaults[][2] = {
        {"VAEL_TOOLS_DIR", VAEL_TEST_BUILD_DIR},
        {"VAEL_SOURCE_DIR", VAEL_TEST_SOURCE_DIR},
        {"SDL_VIDEODRIVER", "offscreen"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"LP_NUM_THREADS", "0"},
    };
    for (const auto& [name, value] : defaults)
        setenv(name, value, 0);
    testing::InitGoogleTest(&argc, argv);
    // After the flags: the default printer is in place by now, and a listener appended after it hears of
    // a test's end before it does.
    for (testsupport::TestListenerFactory make : ListenerFactories())
        testing::UnitTest::GetInstance()->listeners().Append(make());
    const int result = RUN_ALL_TESTS();
    if (!ownConfig.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(ownConfig, ignored);
    }
    return result;
}
