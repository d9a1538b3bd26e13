// The script host: compiling text into running threads with its status texts, host calls with
// arguments and results, calls by name, blocking, the saved machine through files, and the script-text
// functions that edit story scripts by function name.
#include "engine/script/ScriptHost.h"

#include "engine/core/Html.h"
#include "engine/script/ScriptCompiler.h"
#include "platform/Fs.h"
#include "platform/Text.h"
#include "support/ScriptImageWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Host callbacks are plain functions, so they reach the fixture's host through this pointer. It is
// set in SetUp and cleared in TearDown.
CScriptHost* g_Host = nullptr;
// Collects the arguments of Record in call order. It is cleared before each test.
std::vector<int32_t> g_Recorded;

// Plus(a, b) -> a + b
void HostPlus(int32_t thread) {
    g_Host->ReturnInt(thread, g_Host->GetParamInt(thread, 0) + g_Host->GetParamInt(thread, 1));
}
// Greet(name, times) -> "name" repeated, separated by blanks
void HostGreet(int32_t thread) {
    const std::wstring name = g_Host->GetParamString(thread, 0);
    std::wstring out;
    // Repeats name "times" times, with blanks only between copies. Greet("hi", 3) gives "hi hi
    // hi". A count of 0 or below gives an empty text.
    for (int i = g_Host->GetParamInt(thread, 1); i > 0; --i)
        out += (out.empty() ? L"" : L" ") + name;
    g_Host->ReturnString(thread, out);
}
void HostRecord(int32_t thread) {
    g_Recorded.push_back(g_Host->GetParamInt(thread, 0));
    g_Host->ReturnVoid(thread);
}
// Holds the calling thread, as the dialog window does while it waits for the player.
void HostWait(int32_t thread) {
    g_Host->Noop(thread);
    // The call still returns void to the script. The thread does not continue past it until
    // UnblockThread, as ABlockedThreadResumesAfterItsCallOnceUnblocked shows.
    g_Host->BlockThread(thread);
    g_Host->ReturnVoid(thread);
}

// Declares the four registered host functions. Load prepends it to every body, so scripts can call
// them.
const wchar_t* const kHeader =
    L"host Plus(a, b);\r\nhost Greet(name, times);\r\nhost Record(v);\r\nhost Wait();\r\n";

class ScriptHostTest : public ::testing::Test {
protected:
    // Every test gets a fresh host, so threads, events and registrations do not leak between
    // tests.
    std::unique_ptr<CScriptHost> host = std::make_unique<CScriptHost>();

    void SetUp() override {
        g_Html.enabled = false;
        g_Host = host.get();
        g_Recorded.clear();
        host->Init();
        // Registration returns 1 on success. It is asserted because every script body depends on
        // these four names.
        ASSERT_EQ(host->RegisterHostFunction(L"Plus", HostPlus), 1);
        ASSERT_EQ(host->RegisterHostFunction(L"Greet", HostGreet), 1);
        ASSERT_EQ(host->RegisterHostFunction(L"Record", HostRecord), 1);
        ASSERT_EQ(host->RegisterHostFunction(L"Wait", HostWait), 1);
    }
    void TearDown() override {
        host->Shutdown();
        g_Host = nullptr;
    }
    int32_t Load(const std::wstring& body) {
        // Returns the thread slot, or -1. On failure the status text is logged to show the
        // compiler's reason.
        const int32_t t = host->CompileStringAndLoad(kHeader + body, 16, 4096);
        EXPECT_GE(t, 0) << plat::WideToUtf8(host->GetStatusText());
        return t;
    }
    // Frames of the world: the scheduler with its budget, until nothing runs any more.
    void RunFrames(int frames = 20) {
        for (int i = 0; i < frames; ++i)
            host->Run(200);
    }
};

TEST_F(ScriptHostTest, ACompiledScriptCallsHostFunctionsWithArgumentsAndResults) {
    const int32_t t = Load(L"func Sum(x) { return Plus(x, 40); }\r\n"
                           L"func Hello() { return Greet(\"hi\", 3); }\r\n");
    ASSERT_GE(t, 0);
    EXPECT_EQ(host->GetStatusText(), L"Memory assembler compilation succesfully completed.");
    EXPECT_TRUE(host->Vm().Thread(t).started); // loading starts the thread; it runs once invoked

    // The parameter is pushed before the call: Sum(2) = Plus(2, 40) = 42.
    host->PushIntParam(t, 2);
    ASSERT_EQ(host->CallFunction(t, L"Sum"), 1);
    EXPECT_EQ(host->GetReturnInt(t), 42);
    ASSERT_EQ(host->CallFunction(t, L"hello"), 1); // names match without regard to case
    EXPECT_EQ(host->GetReturnString(t), L"hi hi hi");
}

// A host call takes every value above the call frame as an argument; values the enclosing expression
// has left on the stack (a left operand, earlier arguments, an array index) must not become arguments.
TEST_F(ScriptHostTest, HostCallsInsideExpressionsSeeOnlyTheirOwnArguments) {
    // Worked values: 3 * 1000 + 7 * 10 = 3070; 5 - 2 = 3; 1 + (2 + (3 + 4)) = 10; (3 + 7) + 30 =
    // 40; (2 + 1) * (4 - 1) = 9. v[1] = 42 and v[Plus(0, 1)] is also v[1], giving 84.
    struct SCase {
        const wchar_t* body;
        int32_t expected;
    } const cases[] = {
        {L"return Plus(1, 2) * 1000 + Plus(3, 4) * 10;", 3070},
        {L"return 5 - Plus(1, 1);", 3},
        {L"return Plus(1, Plus(2, Plus(3, 4)));", 10},
        {L"return Plus(Plus(1, 2), Plus(3, 4)) + Plus(10, 20);", 40},
        {L"var a; a = 2; return (a == 2) && (Plus(a, 1) == 3);", 1},
        {L"var a; a = 2; return (a + 1) * (Plus(a, a) - Plus(1, 0));", 9},
        {L"var v[3]; v[1] = Plus(20, 22); return v[1] + v[Plus(0, 1)];", 84},
        {L"var s; s = \"x\" $ Greet(\"ab\", 2); return Plus(100, 0) - 100 + 7;", 7},
    };
    for (const SCase& c : cases) {
        const int32_t t = Load(std::wstring(L"func F() { ") + c.body + L" }\r\n");
        ASSERT_GE(t, 0) << plat::WideToUtf8(c.body);
        // The top before the call. Afterward it must be back here, showing no stray values
        // remained from the moved-aside operands.
        const int32_t top = host->Vm().Thread(t).topIndex;
        ASSERT_EQ(host->CallFunction(t, L"F"), 1) << plat::WideToUtf8(c.body);
        EXPECT_EQ(host->GetReturnInt(t), c.expected) << plat::WideToUtf8(c.body);
        EXPECT_EQ(host->Vm().Thread(t).topIndex, top) << plat::WideToUtf8(c.body);
        // Frees this thread's slot before the next case loads its own.
        host->UnloadThread(t);
    }
    // The text the moved-aside values pass through survives the call.
    const int32_t t = Load(L"func G() { return \"<\" $ Greet(\"ab\", 2) $ \">\"; }\r\n");
    ASSERT_GE(t, 0);
    ASSERT_EQ(host->CallFunction(t, L"G"), 1);
    EXPECT_EQ(host->GetReturnString(t), L"<ab ab>");
}

TEST_F(ScriptHostTest, InvokeFunctionRunsByNameInLaterFramesAndRefusesUnknownNames) {
    const int32_t t = Load(L"func Go() { Record(1); Record(Plus(1, 1)); }\r\n");
    ASSERT_GE(t, 0);

    // An unknown name is refused with 0. The two frames after it must execute no instruction at
    // all.
    EXPECT_EQ(host->InvokeFunction(t, L"Missing"), 0);
    const uint64_t before = host->Vm().ExecutedCount();
    RunFrames(2);
    EXPECT_EQ(host->Vm().ExecutedCount(), before); // nothing was set going
    EXPECT_FALSE(host->Vm().Thread(t).active);

    ASSERT_EQ(host->InvokeFunction(t, L"Go"), 1);
    // InvokeFunction only schedules the function. Its host calls happen during the Run frames.
    EXPECT_TRUE(g_Recorded.empty()); // the call only starts it
    RunFrames();
    // Record(Plus(1, 1)) records 2. The order follows the script's statements.
    EXPECT_EQ(g_Recorded, (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(host->Vm().Thread(t).started); // the invoked function's return stops the thread
}

TEST_F(ScriptHostTest, ABlockedThreadResumesAfterItsCallOnceUnblocked) {
    const int32_t t = Load(L"func Talk() { Record(1); Wait(); Record(2); }\r\n");
    ASSERT_GE(t, 0);
    ASSERT_EQ(host->InvokeFunction(t, L"Talk"), 1);
    RunFrames();
    // Only the call before Wait has run. The thread stays blocked across all 20 frames.
    EXPECT_EQ(g_Recorded, (std::vector<int32_t>{1}));
    EXPECT_TRUE(host->Vm().Thread(t).blocked);

    host->UnblockThread(t);
    RunFrames();
    EXPECT_EQ(g_Recorded, (std::vector<int32_t>{1, 2}));
}

TEST_F(ScriptHostTest, CompileFailuresLeaveTheirReasonAndTakeNoSlot) {
    // An empty source is refused before compiling, and no slot is taken.
    EXPECT_EQ(host->CompileStringAndLoad(L"", 16, 4096), -1);
    EXPECT_EQ(host->GetStatusText(), L"Invalid string passed ( size 0 ).");

    EXPECT_EQ(host->CompileStringAndLoad(L"func F( { }", 16, 4096), -1);
    EXPECT_EQ(host->GetStatusText(), g_ScriptCompilerError);
    EXPECT_NE(host->GetStatusText().find(L"Error"), std::wstring::npos);
    // No slot may be marked loaded after these failures.
    for (int i = 0; i < script::kThreadCount; ++i)
        EXPECT_FALSE(host->Vm().Thread(i).loaded) << i;

    CScriptStream source, assembly, image;
    const std::string text = "func F() { return 1; }";
    source.Write(text.data(), uint32_t(text.size()));
    // CompileMemory compiles stream to stream without loading a thread and returns 1 on success.
    ASSERT_EQ(host->CompileMemory(&source, &assembly, 4096), 1);
    EXPECT_EQ(host->GetStatusText(), L"Memory compilation succesfully completed.");
}

TEST_F(ScriptHostTest, ScriptFilesCompileThroughTheDataFiles) {
    testsupport::TempDir dir;
    dir.Write("data/ai/lib.txt", "host Plus(a, b);\r\nfunc Nine() { return Plus(4, 5); }\r\n");
    dir.Mkdir("bin");
    // The working directory is bin, so the backslash path ..\data\ai\lib.txt resolves to the file
    // written above.
    testsupport::ScopedCwd cwd(dir.Path() + "/bin");
    const int32_t t = host->CompileFileAndLoad(L"..\\data\\ai\\lib.txt", 16, 4096);
    ASSERT_GE(t, 0) << plat::WideToUtf8(host->GetStatusText());
    EXPECT_EQ(host->GetStatusText(), L"..\\data\\ai\\lib.txt compiled cuccesfully.");
    host->CallFunction(t, L"Nine");
    EXPECT_EQ(host->GetReturnInt(t), 9);

    // A missing source file also reports through the compiler error text.
    EXPECT_EQ(host->CompileFileAndLoad(L"..\\data\\ai\\none.txt", 16, 4096), -1);
    EXPECT_EQ(host->GetStatusText(), g_ScriptCompilerError);
}

TEST_F(ScriptHostTest, LoadImageFailuresHaveTheirStatusTexts) {
    EXPECT_EQ(host->LoadImage(nullptr, 16), -1);
    EXPECT_EQ(host->GetStatusText(), L"Unable load script from memory.");

    testsupport::ScriptImageWriter version;
    // Only the minor version is changed, which is enough for the image to be refused as
    // unsupported.
    version.minor = 9;
    CScriptStream s = version.Stream();
    EXPECT_EQ(host->LoadImage(&s, 16), -1);
    EXPECT_EQ(host->GetStatusText(), L"Unsupported version.");

    const char junk[] = "not an image at all";
    CScriptStream bad;
    bad.Write(junk, sizeof junk);
    EXPECT_EQ(host->LoadImage(&bad, 16), -1);
    EXPECT_EQ(host->GetStatusText(), L"Invalid .XSE structure.");
}

TEST_F(ScriptHostTest, WithEverySlotTakenACompiledScriptIsOutOfThreads) {
    CScriptStream image;
    ASSERT_EQ(host->CompileString(L"func F() { return 1; }", &image, 64), 1);
    // The same image is loaded into every slot. LoadImage hands out slots in order, 0 upward.
    for (int i = 0; i < script::kThreadCount; ++i)
        ASSERT_EQ(host->LoadImage(&image, 16), i);
    EXPECT_EQ(host->CompileStringAndLoad(L"func G() { return 2; }", 16, 64), -1);
    EXPECT_EQ(host->GetStatusText(), L"Out of threads.");

    host->UnloadThread(5);
    // The only free slot, 5, is the one reused.
    EXPECT_EQ(host->CompileStringAndLoad(L"func G() { return 2; }", 16, 64), 5);
    host->UnloadAll();
    for (int i = 0; i < script::kThreadCount; ++i)
        ASSERT_FALSE(host->Vm().Thread(i).loaded);
}

TEST_F(ScriptHostTest, RegistrationFailsOnceTheMachinesTableIsFull) {
    // Four are in from SetUp.
    int registered = 4;
    // Registers Extra4, Extra5 and so on until registration returns 0. The final count equals the
    // table size kHostEntryCount.
    while (host->RegisterHostFunction(L"Extra" + std::to_wstring(registered), HostRecord))
        ++registered;
    EXPECT_EQ(registered, script::kHostEntryCount);
    // Once the table is full, this call is refused too.
    EXPECT_EQ(host->RegisterHostFunction(L"", HostRecord), 0);
}

TEST_F(ScriptHostTest, TheSavedMachineRoundTripsThroughAFileAndADamagedOneIsRefused) {
    testsupport::TempDir dir;
    const std::wstring path = plat::fs::FromNative(dir.Path() + "/vm.sav");
    const int32_t t = Load(L"var g; func Set(v) { g = v; return g; }\r\n");
    ASSERT_GE(t, 0);
    // Set(77) stores 77 in global g and returns it, so the return value is part of the saved
    // state.
    host->PushIntParam(t, 77);
    host->CallFunction(t, L"Set");
    host->SetEvent(9, 1);
    ASSERT_EQ(host->SaveVmToFile(path), 1);

    host->UnloadAll();
    // Thread and event are both removed, so only the file can bring them back.
    host->DeleteEvent(9);
    ASSERT_EQ(host->LoadVmFromFile(path), 1);
    ASSERT_TRUE(host->Vm().Thread(t).loaded);
    EXPECT_EQ(host->SignalEvent(9), 1); // the event came back with the machine
    EXPECT_EQ(host->GetReturnInt(t), 77);

    // Cut short: refused, and the running machine stays as it was.
    const std::string whole = dir.Read("vm.sav");
    // A file holding the first half of a valid save is refused with 0. The loaded machine,
    // including thread t, is left in place.
    dir.Write("short.sav", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(host->LoadVmFromFile(plat::fs::FromNative(dir.Path() + "/short.sav")), 0);
    EXPECT_TRUE(host->Vm().Thread(t).loaded);
    EXPECT_EQ(host->LoadVmFromFile(plat::fs::FromNative(dir.Path() + "/none.sav")), 0);
}

// ---- script texts ----------------------------------------------------------------------------------

struct FunctionCase {
    const char* what;
    const wchar_t* text;
    const wchar_t* name;
    // The function's text as found, or null when it must not be found.
    const wchar_t* found;
};

const FunctionCase kFunctionCases[] = {
    {"NameEndsAtABlank", L"x = 1;\r\nfunc Walk (a) { Go(a); }\r\n", L"Walk", L"func Walk (a) { Go(a); }"},
    {"CaseCounts", L"func Walk (a) { Go(a); }", L"walk", nullptr},
    {"NestedBlocksStayInside",
     L"func Talk() { if (a) { b = 1; } while (c) { d(); } e(); }\r\nfunc Next() { }", L"Talk",
     L"func Talk() { if (a) { b = 1; } while (c) { d(); } e(); }"},
    {"BracesInCommentsAndStringsAreText", L"func Say() { // }\r\n  s = \"}{\"; /* } */ }\r\nfunc Other() { }",
     L"Say", L"func Say() { // }\r\n  s = \"}{\"; /* } */ }"},
    {"FuncInACommentIsNotAFunction", L"// func Go() { old }\r\nfunc Go() { new(); }", L"Go",
     L"func Go() { new(); }"},
    {"FirstExactNameWins", L"func GoFar() { a(); } func Go() { b(); } func Go() { c(); }", L"Go",
     L"func Go() { b(); }"},
    {"WithoutAParenthesisIsSkipped", L"func Go\r\n", L"Go", nullptr},
    {"UnclosedBodyIsNotFound", L"func Go() { if (a) { b(); }", L"Go", nullptr},
};

class FindFunction : public ::testing::TestWithParam<FunctionCase> {};

TEST_P(FindFunction, FindsTheWholeFunction) {
    const FunctionCase& c = GetParam();
    std::wstring text;
    const bool found = GetScriptFunctionText(c.text, c.name, text);
    // HasScriptFunction must agree with GetScriptFunctionText on every case.
    EXPECT_EQ(HasScriptFunction(c.text, c.name), found);
    if (c.found == nullptr) {
        EXPECT_FALSE(found);
    } else {
        ASSERT_TRUE(found);
        EXPECT_EQ(text, c.found);
    }
}

INSTANTIATE_TEST_SUITE_P(All, FindFunction, ::testing::ValuesIn(kFunctionCases),
                         [](const ::testing::TestParamInfo<FunctionCase>& info) {
                             return std::string(info.param.what);
                         });

struct StripCase {
    const char* what;
    const wchar_t* text;
    const wchar_t* stripped;
};

const StripCase kStripCases[] = {
    {"LineCommentUpToTheLineBreak", L"a; // note\r\nb;", L"a;        \r\nb;"},
    {"BlockCommentAcrossLines", L"a /* x\r\ny */ b", L"a            b"},
    {"SlashesInAStringAreText", L"s = \"http://x\"; // c", L"s = \"http://x\";     "},
    {"BlockMarkInAStringIsText", L"s = \"/*\"; t = 1;", L"s = \"/*\"; t = 1;"},
    {"EscapedQuoteStaysInTheString", L"s = \"a\\\"//\"; // c", L"s = \"a\\\"//\";     "},
    {"UnclosedStringEndsWithItsLine", L"s = \"a\r\n// c", L"s = \"a\r\n    "},
};

class StripComments : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripComments, BlanksCommentsOnly) {
    const std::wstring out = StripScriptComments(GetParam().text);
    EXPECT_EQ(out, GetParam().stripped);
    // The length is kept, so a position in the stripped text is the same position in the original.
    EXPECT_EQ(out.size(), std::wstring(GetParam().text).size());
}

INSTANTIATE_TEST_SUITE_P(All, StripComments, ::testing::ValuesIn(kStripCases),
                         [](const ::testing::TestParamInfo<StripCase>& info) {
                             return std::string(info.param.what);
                         });

TEST(ScriptTexts, ReplaceSwapsTheWholeFunctionOrAppends) {
    // A person script: replacing a function with nested blocks must not leave its tail behind.
    std::wstring text = L"func A() { if (x) { y(); } z(); }\r\nfunc B() { b(); }";
    ASSERT_TRUE(ReplaceScriptFunction(text, L"A", L"func A() { w(); }"));
    // The old function text is replaced by the new one wrapped in CRLF on each side. The CRLF that
    // followed A remains, which gives the doubled line break before B.
    EXPECT_EQ(text, L"\r\nfunc A() { w(); }\r\n\r\nfunc B() { b(); }");

    ASSERT_TRUE(ReplaceScriptFunction(text, L"C", L"func C() { }"));
    // A missing function is appended, wrapped the same way.
    EXPECT_EQ(text, L"\r\nfunc A() { w(); }\r\n\r\nfunc B() { b(); }\r\nfunc C() { }\r\n");

    std::vector<std::wstring> names{L"stale"};
    // The list is cleared before filling, so "stale" is gone. The commented-out Old is not
    // counted, and the return value is the count, 3.
    EXPECT_EQ(ListScriptFunctions(text + L"\r\n// func Old() { }", names), 3);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"B", L"C"}));
}

} // namespace
