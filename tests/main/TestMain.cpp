// The main function of every test program: the environment the tests expect (headless SDL drivers, a
// settings folder of the build's own, the built tools and the source tree), unless the caller set it,
// then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    const char* defaults[][2] = {
        {"VAEL_TOOLS_DIR", VAEL_TEST_BUILD_DIR},
        {"VAEL_CONFIG_DIR", VAEL_TEST_BUILD_DIR "/test-config"},
        {"VAEL_SOURCE_DIR", VAEL_TEST_SOURCE_DIR},
        {"SDL_VIDEODRIVER", "offscreen"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"LP_NUM_THREADS", "0"},
    };
    for (const auto& [name, value] : defaults) setenv(name, value, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
