// The program's life on a recording device: start-up order, frames through the game states, and the
// way out by a close request, by Alt+F4 and by a failed device.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Registry.h"
#include "engine/gfx/Renderer.h"
#include "game/shell/Game.h"
#include "platform/Events.h"
#include "platform/ScriptedInput.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

namespace gfx = plat::gfx;
using testsupport::ScopedCwd;
using testsupport::TempDir;

class Startup : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    int pixelShader = gfx::PixelShaderVersion(1, 4);
    int devicesMade = 0;
    bool failAll = false;

    void SetUp() override {
        dir.Mkdir("bin");
        dir.Write("data.file", BuildArchive({}));
        cwd = std::make_unique<ScopedCwd>(dir.Path() + "/bin");
        RegistryStore().SetFolder(dir.Path() + "/config");
        g_Game.deviceFactory = [this](plat::Window&, const gfx::PresentParameters& params, bool,
                                      std::unique_ptr<gfx::Device>& out) -> HRESULT {
            ++devicesMade;
            if (failAll) return E_FAIL;
            auto device = std::make_unique<gfx::RecordingDevice>(params);
            device->ScriptedCaps().pixelShaderVersion = static_cast<uint32_t>(pixelShader);
            out = std::move(device);
            return 0;
        };
        plat::ClearMessages();
    }
    void TearDown() override {
        plat::RemoveInputScript();
        g_DataArchive.Clear();
        g_PatchArchive.Clear();
        RegistryStore().SetFolder({});
        cwd.reset();
        g_Html = CHtml();
        g_RunFailed = 0;
        g_Game.exitStatus = 0;
    }
    void Script(const std::string& text) {
        auto script = std::make_unique<plat::ScriptedInput>(0.02);
        std::string error;
        ASSERT_TRUE(script->Parse(text, &error)) << error;
        plat::InstallInputScript(std::move(script));
    }
    std::string Log() const { return dir.Read("gamelog.htm"); }
};

TEST_F(Startup, RunsFramesAndQuitsOnClose) {
    Script("frame 5 close\n");
    g_Game.InitInstance(L"G");
    EXPECT_EQ(g_Game.ExitStatus(), 0);
    const std::string log = Log();
    const char* order[] = {"logfile created", "Main Data File Structure Initialized Successfuly",
                           "Direct3DCreate9 successfully created", "Mixed vertex processing initialized.",
                           "Available texture memory:", "Enter Init All", "Direct3DCreate9 successfully uncreated",
                           "</html>"};
    size_t at = 0;
    for (const char* entry : order) {
        const size_t found = log.find(entry, at);
        ASSERT_NE(found, std::string::npos) << entry;
        at = found;
    }
    EXPECT_EQ(devicesMade, 1);
    EXPECT_EQ(g_pDevice, nullptr);
    // The logo sequence hands over to the main menu.
    EXPECT_EQ(GetGameState(), GS_MAIN_MENU);
}

TEST_F(Startup, AltF4Quits) {
    Script("frame 3 key down LMENU\nframe 4 key down F4\nframe 60 close\n");
    g_Game.InitInstance(L"g");
    EXPECT_EQ(g_Game.ExitStatus(), 0);
    EXPECT_NE(Log().find("Enter Init All"), std::string::npos);
    ASSERT_NE(plat::ActiveInputScript(), nullptr);
    EXPECT_LT(plat::ActiveInputScript()->Frame(), 10u); // ended by the keys, not by the late close
}

TEST_F(Startup, LogIsSwitchedOffWithoutG) {
    Script("frame 2 close\n");
    g_Game.InitInstance(L"-G");
    const std::string log = Log();
    EXPECT_NE(log.find("Writing to log file is disabled"), std::string::npos);
    EXPECT_EQ(log.find("Enter Init All"), std::string::npos);
}

TEST_F(Startup, NoPixelShaderFallsBackToSoftwareVertexProcessing) {
    pixelShader = 0;
    Script("frame 2 close\n");
    g_Game.InitInstance(L"G");
    EXPECT_EQ(devicesMade, 2);
    const std::string log = Log();
    EXPECT_NE(log.find("No pixel shader found. Switching to software vertex procesing."), std::string::npos);
    EXPECT_NE(log.find("Software vertex processing initialized."), std::string::npos);
    EXPECT_EQ(g_Game.ExitStatus(), 0);
}

TEST_F(Startup, NoDeviceEndsStartupWithAFailure) {
    failAll = true;
    g_Game.InitInstance(L"G");
    EXPECT_EQ(g_Game.ExitStatus(), 1);
    const std::string log = Log();
    EXPECT_NE(log.find("FATAL ERROR: Cannot Create Device"), std::string::npos);
    EXPECT_EQ(log.find("Enter Init All"), std::string::npos);
}

TEST_F(Startup, MissingArchiveEndsStartup) {
    std::remove((dir.Path() + "/data.file").c_str());
    g_Game.InitInstance(L"G");
    EXPECT_EQ(g_Game.ExitStatus(), 1);
    EXPECT_EQ(devicesMade, 0);
    EXPECT_NE(Log().find("Can't find a file:..\\data.file"), std::string::npos);
}

TEST_F(Startup, StateFiveFailsTheFrame) {
    g_Game.device = std::make_unique<gfx::RecordingDevice>();
    g_pDevice = g_Game.device.get();
    SetGameState(GS_MAIN_MENU);
    EXPECT_EQ(g_Game.Frame(), 0);
    SetGameState(GS_EXIT_FAILURE);
    EXPECT_LT(g_Game.Frame(), 0);
    g_KeyQueue = {65};
    SetGameState(GS_MAIN_MENU);
    EXPECT_EQ(g_Game.Frame(), 0);
    EXPECT_TRUE(g_KeyQueue.empty()); // emptied at the end of every frame that ran
    g_pDevice = nullptr;
    g_Game.device.reset();
}

} // namespace
