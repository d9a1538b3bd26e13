/*
 * Tests the HTML log page written by CHtml: where Create puts the page and what header it writes,
 * how each entry class wraps and escapes its text, how Error turns codes into messages, and what
 * happens when logging is off, after Close, or with no page. The same file also tests the words
 * used to name render-state values, and the dump that reads a state from the global device and
 * logs it through the global g_Html.
 */
#include "engine/core/Html.h"

#include "engine/core/RenderStateDump.h"
#include "engine/gfx/Renderer.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScopedCwd;
using testsupport::TempDir;

// Runs each test from a bin folder inside a temporary folder, so a relative log name resolves one
// level up, where the page is read back.
class Log : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    CHtml log;
    void SetUp() override {
        dir.Mkdir("bin");
        cwd = std::make_unique<ScopedCwd>(dir.Path() + "/bin");
    }
    // The working folder is restored before the temporary folder is removed.
    void TearDown() override { cwd.reset(); }
    std::string Page() const { return dir.Read("gamelog.htm"); }
};

TEST_F(Log, CreateWritesTheHeaderAboveTheWorkingFolderAndReplacesAnOldPage) {
    dir.Write("gamelog.htm", "old page content");
    ASSERT_EQ(log.Create(L"gamelog.htm", L"VAEL: Ostrevan", L"Version 1.37"), 0);
    const std::string page = Page();
    EXPECT_EQ(page.find("old page"), std::string::npos);
    EXPECT_EQ(page.rfind("<html>\n<head>\n", 0), 0u);
    EXPECT_NE(page.find("charset=\"utf-8\""), std::string::npos);
    EXPECT_NE(page.find(".text_black {\n  font-size:8pt;\n  font-family:tahoma,sans-serif;\n  font-weight:normal;\n"
                        "  font-style:normal;\n  color:#000000;\n  line-height:140%;\n  text-decoration:none;\n"
                        "  text-align:left;\n  margin-left:5;\n}\n"),
              std::string::npos);
    EXPECT_NE(page.find("<title>gamelog</title>\n</head>\n<body>\n<div class=\"head\"><b>VAEL: Ostrevan Version "
                        "1.37</b>, logfile created: "),
              std::string::npos);
    EXPECT_EQ(log.path, L"..\\gamelog.htm");
}

TEST_F(Log, AbsoluteNamesAreUsedUnchanged) {
    const std::string abs = dir.Path() + "/elsewhere.htm";
    ASSERT_EQ(log.Create(std::wstring(abs.begin(), abs.end()), L"t", L"s"), 0);
    EXPECT_TRUE(dir.Exists("elsewhere.htm"));
    EXPECT_FALSE(dir.Exists("gamelog.htm"));
}

TEST_F(Log, EntriesCarryTheirClassAndEscapedText) {
    ASSERT_EQ(log.Create(L"gamelog.htm", L"t", L"s"), 0);
    struct Case {
        // Every entry method shares this signature, so one loop can call them all through member
        // pointers.
        HRESULT (CHtml::*entry)(std::wstring, const char*, int);
        const char* cls;
    } cases[] = {{&CHtml::Header, "text_header"}, {&CHtml::Gray, "text_gray"},     {&CHtml::Black, "text_black"},
                 {&CHtml::Red, "text_red"},       {&CHtml::Yellow, "text_yellow"}, {&CHtml::Purple, "text_purple"},
                 {&CHtml::Green, "text_green"}};
    // The text needs all three escapes; the newline is expected to pass through unchanged.
    for (const auto& c : cases) EXPECT_EQ((log.*c.entry)(L"a <b> & c\nd", __FILE__, __LINE__), 0);
    const std::string page = Page();
    for (const auto& c : cases)
        EXPECT_NE(page.find(std::string("<div class=\"") + c.cls + "\">a &lt;b&gt; &amp; c\nd</div>\n"),
                  std::string::npos)
            << c.cls;
}

TEST_F(Log, ErrorExpandsOnlyRealCodes) {
    ASSERT_EQ(log.Create(L"gamelog.htm", L"t", L"s"), 0);
    // Codes 0 and E_FAIL both give a plain red line and return E_FAIL.
    EXPECT_EQ(log.Error(L"plain zero", 0, "x/y/File.cpp", 10), E_FAIL);
    EXPECT_EQ(log.Error(L"plain fail", E_FAIL, "x/y/File.cpp", 11), E_FAIL);
    EXPECT_EQ(log.Error(L"bad call", D3DERR_INVALIDCALL, "/src/engine/gfx/Renderer.cpp", 42), D3DERR_INVALIDCALL);
    EXPECT_EQ(log.Error(L"no folder", E_OUTOFMEMORY, "Lone.cpp", 7), E_OUTOFMEMORY);
    const std::string page = Page();
    EXPECT_NE(page.find("<div class=\"text_red\">plain zero</div>"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"text_red\">plain fail</div>"), std::string::npos);
    // A real code adds the line number, the file's last folder and name joined by a backslash, the
    // code's name and its description, and the code itself is returned.
    EXPECT_NE(page.find("<div class=\"text_red\">Error: (Line:42,   File gfx\\Renderer.cpp)\n   &gt;&gt;bad call&lt;&lt; "
                        "\n (D3DERR_INVALIDCALL Invalid call.)</div>"),
              std::string::npos);
    // With no folder in the path, the shortened name starts with a bare backslash.
    EXPECT_NE(page.find("File \\Lone.cpp)"), std::string::npos);
}

TEST_F(Log, DisabledLogWritesNothingButErrorStillAnswers) {
    ASSERT_EQ(log.Create(L"gamelog.htm", L"t", L"s"), 0);
    const std::string before = Page();
    log.enabled = false;
    EXPECT_EQ(log.Gray(L"hidden", __FILE__, __LINE__), 0);
    EXPECT_EQ(log.Error(L"hidden", 0, __FILE__, __LINE__), E_FAIL);
    // When disabled, Error still returns E_FAIL for 0 and the code itself otherwise.
    EXPECT_EQ(log.Error(L"hidden", E_INVALIDARG, __FILE__, __LINE__), E_INVALIDARG);
    EXPECT_EQ(log.Create(L"other.htm", L"t", L"s"), 0);
    EXPECT_EQ(Page(), before);
    // Create writes nothing either, so neither the old page nor a new file changes.
    EXPECT_FALSE(dir.Exists("other.htm"));
}

TEST_F(Log, EntriesAfterCloseAppendAndAnUnopenablePageSwitchesLoggingOff) {
    ASSERT_EQ(log.Create(L"gamelog.htm", L"t", L"s"), 0);
    EXPECT_EQ(log.Close(), 0);
    EXPECT_EQ(log.Gray(L"late", __FILE__, __LINE__), 0);
    const std::string page = Page();
    // An entry after Close is appended after the closing tag instead of being refused.
    EXPECT_LT(page.find("</html>"), page.find("late"));

    CHtml fresh; // no Create: the empty file name cannot be opened
    // The first failure to open the page returns E_FAIL and switches logging off for that object.
    EXPECT_EQ(fresh.Gray(L"x", __FILE__, __LINE__), E_FAIL);
    EXPECT_FALSE(fresh.enabled);
}

TEST(RenderStateDump, ValueWordsByState) {
    const struct {
        uint32_t state, value;
        const wchar_t* text;
    } cases[] = {{7, 2, L"usew"},
                 {7, 3, L"undefined"},
                 {8, 1, L"fill point"},
                 {8, 0, L"undefined"},
                 {9, 3, L"phong"},
                 {16, 0, L"false"},
                 {19, 13, L"bothinvsrcalpha"},
                 {20, 1, L"zero"},
                 {20, 14, L"undefined"},
                 {22, 0xAB, L"ab"},
                 {137, 0, L"0"}};
    // Values a state does not know read as "undefined"; some states print the raw value as
    // lowercase hex.
    for (const auto& c : cases)
        EXPECT_EQ(RenderStateValueText(c.state, c.value), c.text) << c.state << " " << c.value;
}

TEST_F(Log, RenderStateDumpAsksTheDevice) {
    g_pDevice = nullptr;
    // With no device, the dump fails before writing anything.
    EXPECT_EQ(DumpRenderState(7, L"ZENABLE"), E_FAIL); // no device
    plat::gfx::RecordingDevice device;
    g_pDevice = &device;
    // The global log is replaced with a fresh object so that Create can open this test's page.
    g_Html = CHtml();
    ASSERT_EQ(g_Html.Create(L"gamelog.htm", L"t", L"s"), 0);
    device.SetRenderState(plat::gfx::RS::SrcBlend, 5);
    EXPECT_EQ(DumpRenderState(19, L"SRCBLEND"), 0);
    // A state the device cannot return is still logged, as "Failed to get.", and the dump reports
    // success.
    EXPECT_EQ(DumpRenderState(0, L"NOTHING"), 0);
    g_pDevice = nullptr;
    // The global device and log are reset before the page is read, so neither refers to this
    // test's objects afterward.
    g_Html = CHtml();
    const std::string page = Page();
    EXPECT_NE(page.find("<div class=\"text_black\"> Code SRCBLEND.....srcalpha</div>"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"text_black\"> Code NOTHING : Failed to get.</div>"), std::string::npos);
}

} // namespace
