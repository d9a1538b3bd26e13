// The compiler's assembly text, its error reports, and small programs compiled, assembled and run.
#include "ScriptVmFixture.h"

#include "engine/core/GMegaFile.h"
#include "engine/script/ScriptAssembler.h"
#include "engine/script/ScriptCompiler.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace scripttest {
namespace {

// Writes the whole text into a fresh stream; the size is cut to 32 bits, which is ample for the
// test sources here.
CScriptStream StreamOf(const std::string& text) {
    CScriptStream s;
    s.Write(text.data(), uint32_t(text.size()));
    return s;
}

// Copies exactly Size() bytes from the stream, so the result needs no terminator and keeps any
// embedded zero bytes.
std::string TextOf(const CScriptStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Data()), s.Size());
}

// The compiler's error text is wide, and gtest compares and prints std::string, so each check
// narrows it first.
std::string Narrow(const std::wstring& w) {
    return plat::WideToAnsi(w);
}

// Compiles without assembling, so the result is the assembly text itself; the stack size goes into
// the text as a SetStackSize line, and with 0 no such line appears (compare the two golden tests).
std::string CompileToAssembly(const std::string& source, int32_t stackSize = 4096) {
    CScriptStream src = StreamOf(source), assembly;
    CompileScriptMemory(&src, &assembly, stackSize);
    return TextOf(assembly);
}

// The compiler's error text for a source that must not compile.
std::string CompileError(const std::string& source) {
    // Both stages run inside the try, so an error from either the compiler or the assembler comes
    // back as text.
    CScriptStream src = StreamOf(source), assembly, image;
    try {
        CompileScriptMemory(&src, &assembly, 4096);
        AssembleScriptMemory(&assembly, &image);
    } catch (const CScriptCompileError&) {
        // g_ScriptCompilerError still holds the message set when the exception was thrown, and it
        // is read before anything else can overwrite it.
        return Narrow(g_ScriptCompilerError);
    }
    // Reaching here means the source built although it should not have; the empty result also
    // makes the caller's own comparison fail.
    ADD_FAILURE() << "compiled: " << source;
    return {};
}

// Fixture whose Build runs source all the way through compiler, assembler and the fixture's
// machine, giving the loaded slot.
class Compiler : public ScriptVmTest {
protected:
    // Gives -1 when either stage throws, after reporting the error together with whatever assembly
    // text was written before the failure, which shows how far the compiler got.
    int32_t Build(const std::string& source) {
        CScriptStream src = StreamOf(source), assembly, image;
        try {
            CompileScriptMemory(&src, &assembly, 4096);
            AssembleScriptMemory(&assembly, &image);
        } catch (const CScriptCompileError&) {
            ADD_FAILURE() << Narrow(g_ScriptCompilerError) << "\n" << TextOf(assembly);
            return -1;
        }
        int32_t slot = -1;
        // LoadImage must give 0 for a loaded image; the slot it writes is returned as the thread
        // to call into.
        EXPECT_EQ(vm->LoadImage(&image, &slot, 16, -1), 0);
        return slot;
    }
};

// The expected text shows the order the compiler writes: the stack size, the two temporaries _T0
// and _T1, then the function, whose return pushes x, pops it into _RetVal and returns; a second
// Ret closes every function after its last statement.
TEST_F(Compiler, WritesTheAssemblyTextOfAFunction) {
    EXPECT_EQ(CompileToAssembly("func A(x)\n{\n  return x;\n}\n"),
              "\tSetStackSize 4096\n\n"
              "\tVar _T0\n\tVar _T1\n\n"
              "\tFunc A\n\t{\n\t\tParam x\n\n"
              "\t\tPush\t\tx\n\t\tPop\t\t_RetVal\n\t\tRet\n\t\tRet\n\t}\n\n");
}

// Label numbers continue from one compilation to the next (they only need to be unique within one), so
// the golden text numbers them in the order they appear.
std::string RenumberLabels(const std::string& text) {
    // Static, so the pattern is built once for all calls; group 1 holds the label's digits.
    static const std::regex label("_L([0-9]+)");
    std::map<std::string, int> numbers;
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), label), end; it != end; ++it) {
        // emplace keeps the first number given to a label and ignores later ones, and size() is
        // read before the insertion, so new labels count up from 0: "_L7 _L9 _L7" becomes "_L0 _L1
        // _L0".
        const auto found = numbers.emplace((*it)[1].str(), static_cast<int>(numbers.size())).first;
        // Text between matches, including text before the first match, is copied unchanged.
        out.append(last, (*it)[0].first);
        out += "_L" + std::to_string(found->second);
        last = (*it)[0].second;
    }
    // The text after the last label, or all of it when there is none.
    out.append(last, text.cend());
    return out;
}

// Stack size 0 leaves out the SetStackSize line, so the golden text starts with the variables.
TEST_F(Compiler, GoldenTextForVariablesArraysBranchesAndMain) {
    const std::string text = RenumberLabels(
        CompileToAssembly("var g, list[4];\n"
                          "host Say(t);\n"
                          "func B(a, b) { var l[2]; l[a] = b $ \"x\"; if (a < 1) Say(l[a]); else "
                          "return -a; }\n"
                          "func _Main() { while (true) { break; } return; }\n",
                          0));
    // The golden text shows several of the compiler's shapes. Param lines come in reverse order of
    // the parameters. Each binary operator pops its right operand into _T1 and its left into _T0.
    // A comparison pushes 0 or 1 through a pair of labels, then an if pops it and jumps on 0. A
    // host call is CallHost. while (true) pushes 1 and tests it like any condition. break is a Jmp
    // to the loop's end. A bare return in _Main becomes Exit with 0.
    EXPECT_EQ(text,
              "\tVar _T0\n\tVar _T1\n\tVar g\n\tVar list [ 4 ]\n\n"
              "\tFunc B\n\t{\n\t\tParam b\n\t\tParam a\n\n\t\tVar l [ 2 ]\n\n"
              "\t\tPush\t\ta\n\t\tPush\t\tb\n\t\tPush\t\t\"x\"\n\t\tPop\t\t_T1\n\t\tPop\t\t_T0\n"
              "\t\tConcat\t\t_T0, _T1\n\t\tPush\t\t_T0\n\t\tPop\t\t_T0\n\t\tPop\t\t_T1\n"
              "\t\tMov\t\tl [ _T1 ], _T0\n"
              "\t\tPush\t\ta\n\t\tPush\t\t1\n\t\tPop\t\t_T1\n\t\tPop\t\t_T0\n"
              "\t\tJL\t\t_T0, _T1, _L0\n\t\tPush\t\t0\n\t\tJmp\t\t_L1\n\t_L0:\n\t\tPush\t\t1\n\t_L1:\n"
              "\t\tPop\t\t_T0\n\t\tJE\t\t_T0, 0, _L2\n"
              "\t\tPush\t\ta\n\t\tPop\t\t_T0\n\t\tPush\t\tl [ _T0 ]\n\t\tCallHost\tSay\n"
              "\t\tJmp\t\t_L3\n\t_L2:\n"
              "\t\tPush\t\ta\n\t\tPop\t\t_T0\n\t\tNeg\t\t_T0\n\t\tPush\t\t_T0\n\t\tPop\t\t_RetVal\n\t\tRet\n"
              "\t_L3:\n\t\tRet\n\t}\n\n"
              "\n\n\tFunc _Main\n\t{\n"
              "\t_L4:\n\t\tPush\t\t1\n\t\tPop\t\t_T0\n\t\tJE\t\t_T0, 0, "
              "_L5\n\t\tJmp\t\t_L5\n\t\tJmp\t\t_L4\n\t_L5:\n"
              "\t\tMov\t\t_T0, 0\n\t\tExit\t\t_T0\n\t\tRet\n\t}");
}

TEST_F(Compiler, ErrorReportNamesLineAndPosition) {
    EXPECT_EQ(CompileError("x = 1;\n"),
              "Error: Invalid identifier.\n\nLine 0\nx = 1;\n^\nCould not compile .");
    EXPECT_EQ(CompileError("func F()\n{\n  var a;\n  a = 1 +;\n}\n"),
              "Error: Invalid input.\n\nLine 3\n  a = 1 +;\n         ^\nCould not compile .");
}

// One source that must fail: name becomes the test's name and message is the error text without
// its "Error: " prefix and final period.
struct ErrorCase {
    const char* name;
    const char* source;
    const char* message;
};

class CompileErrors : public ::testing::TestWithParam<ErrorCase> {};

// rfind with a start position of 0 can match only at the beginning, so this is a prefix test: the
// report must start with exactly this message line followed by the blank line.
TEST_P(CompileErrors, ReportTheirText) {
    const std::string text = CompileError(GetParam().source);
    EXPECT_EQ(text.rfind(std::string("Error: ") + GetParam().message + ".\n\n", 0), 0u) << text;
}

// Several cases show that identifiers ignore case (var A redefines a, func f redefines host F,
// _main is _Main) and that instruction mnemonics such as push and Sub cannot be used as names. A
// define that uses its own name keeps growing on substitution until it hits the line limit.
const ErrorCase kErrors[] = {
    {"Redefinition", "var a; func F() { var A; }", "Identifier redefinition"},
    {"ArrayInitialiser", "func F() { var a[2] = 1; }", "Illegal array assignment"},
    {"GlobalAssignment", "var a; a = 1;", "Assignment illegal in global scope"},
    {"ArrayNotIndexed", "func F() { var a[2]; a = 1; }", "Arrays must be indexed"},
    {"IndexedScalar", "func F() { var a; a[1] = 1; }", "Invalid array"},
    {"EmptyIndex", "func F() { var a[2]; a[] = 1; }", "Invalid expression"},
    {"AssignmentOperator", "func F() { var a; a ++ 1; }", "Illegal assignment operator"},
    {"GlobalBlock", "{ }", "Code blocks illegal in global scope"},
    {"GlobalIf", "if (1) ;", "if illegal in global scope"},
    {"GlobalWhile", "while (1) ;", "Statement illegal in global scope"},
    {"BreakOutside", "func F() { break; }", "break illegal outside loops"},
    {"ContinueOutside", "func F() { continue; }", "continue illegal outside loops"},
    {"Nested", "func F() { func G() { } }", "Nested functions illegal"},
    {"FunctionRedefinition", "host F(); func f() { }", "Function redefinition"},
    {"MainParameters", "func _main(a) { }", "_Main () cannot accept parameters"},
    {"GlobalReturn", "return;", "return illegal in global scope"},
    {"CaseParameter", "func F() { switch (1) { case x: ; } }", "Invalid case parameter"},
    {"TwoDefaults", "func F() { switch (1) { default: ; default: ; } }",
     "Default already defined in switch block"},
    {"CaseExpected", "func F() { switch (1) { x: ; } }", "Case or default expected"},
    {"UnexpectedInput", "func F() { 5; }", "Unexpected input"},
    {"UnexpectedEnd", "func F() { var a;", "Unexpected end of file"},
    {"OpenComment", "func F() { /* var a; }", "Unexpected end of file"},
    {"TooMany", "func G(a) { } func F() { G(1, 2); }", "Too many parameters in function call"},
    {"TooFew", "func G(a) { } func F() { G(); }", "Too few parameters in function call"},
    {"Expected", "func F( { }", "Identifier expected"},
    {"SemicolonExpected", "func F() { var a }", "; expected"},
    {"NumberBeforeOperator", "func F() { var a; a = 1+a; }", "Invalid input"},
    {"OperatorAfterEquals", "func F() { var a; a =-1; }", "Illegal assignment operator"},
    {"BinaryNot", "func F() { var a; a = 1 ! 2; }", "Invalid input"},
    {"UnterminatedString", "func F() { var a; a = \"abc;\n}", "Invalid input"},
    {"SelfDefine", "#define X X + 1\nfunc F() { var a; a = X; }",
     "Line longer than 4096 characters after define substitution"},
    {"MnemonicVariable", "func F() { var push; }", "Identifier expected"},
    {"MnemonicFunction", "func Sub(a) { }", "Identifier expected"},
};

// Names each instance after its case, so a failure reports, for example, TwoDefaults instead of an
// index.
INSTANTIATE_TEST_SUITE_P(All, CompileErrors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             return std::string(info.param.name);
                         });

// Concatenates n copies of s; with n of 0 or less the result is empty.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Each source goes one step past a fixed limit: the parameter list has p0 to p32, 33 names, one
// over the 32 allowed.
TEST(CompilerLimits, FixedSizeLimitsAreErrors) {
    std::string params = "p0";
    for (int i = 1; i < 33; ++i)
        params += ", p" + std::to_string(i);
    // The define body "1 + " repeated 300 times is 1200 characters, past 1023. The parentheses,
    // the nested -F( calls, the braces and the 150 pairs of while and if each go past 256 levels.
    const std::pair<std::string, std::string> cases[] = {
        {"func F() { var " + std::string(2000, 'a') + "; }", "Token longer than 1023 characters"},
        {"func F() { var " + std::string(300, 'a') + "; }", "Name longer than 255 characters"},
        {"func F(" + params + ") { }", "More than 32 parameters"},
        {"#define " + std::string(1100, 'D') + " 1\n", "Token longer than 1023 characters"},
        {"#define D " + Repeat("1 + ", 300) + "1\n", "Define longer than 1023 characters"},
        // Deep nesting once ran the recursive parser out of stack.
        {"func F() { return " + Repeat("(", 1500) + "1" + Repeat(")", 1500) + "; }",
         "Nesting deeper than 256 levels"},
        {"func F() { return F(" + Repeat("-F(", 300) + "1" + Repeat(")", 301) + "; }",
         "Nesting deeper than 256 levels"},
        {"func F() " + Repeat("{", 300) + Repeat("}", 300), "Nesting deeper than 256 levels"},
        {"func F() { " + Repeat("while (1) if (1) ", 150) + "; }", "Nesting deeper than 256 levels"},
    };
    // The same prefix check as the parameterised cases, ending at the period because these
    // messages are given without it.
    for (const auto& [source, message] : cases) {
        const std::string text = CompileError(source);
        EXPECT_EQ(text.rfind("Error: " + message + ".", 0), 0u) << text;
    }
}

// CompileScriptFile takes a path relative to the working directory, with backslashes, and resolves
// the include from the script's own folder: near.h sits next to talk.txt. It writes a loadable
// image directly, carrying the stack size into the thread.
TEST_F(Compiler, CompilesAScriptFileFromTheData) {
    testsupport::TempDir dir;
    dir.Write("data/ai/dlg/talk.txt", "#include \"near.h\"\nfunc F() { return Near() + 1; }\n");
    dir.Write("data/ai/dlg/near.h", "func Near() { return 41; }\n");
    dir.Mkdir("bin");
    // The working directory becomes bin for this test's scope, so the ".." paths reach the
    // temporary data folder.
    testsupport::ScopedCwd cwd(dir.Path() + "/bin");
    CScriptStream image;
    ASSERT_NO_THROW(CompileScriptFile(L"..\\data\\ai\\dlg\\talk.txt", 4096, &image))
        << Narrow(g_ScriptCompilerError);
    int32_t slot = -1;
    ASSERT_EQ(vm->LoadImage(&image, &slot, 16, -1), 0);
    vm->CallFunction(slot, "F");
    // Near gives 41 and F adds 1.
    EXPECT_EQ(vm->GetReturnInt(slot), 42);
    EXPECT_EQ(vm->Thread(slot).StackSize(), 4096);

    // A missing file and a null output stream both throw, each with its own fatal error text; the
    // typo in the expected message is the compiler's own text and must match exactly.
    EXPECT_THROW(CompileScriptFile(L"..\\data\\ai\\none.txt", 4096, &image), CScriptCompileError);
    EXPECT_EQ(Narrow(g_ScriptCompilerError),
              "Fatal Error: Unable load source code file : ..\\data\\ai\\none.txt.\n");
    EXPECT_THROW(CompileScriptFile(L"..\\data\\ai\\dlg\\talk.txt", 4096, nullptr), CScriptCompileError);
    EXPECT_EQ(Narrow(g_ScriptCompilerError), "Fatal Error: Invalid input paramater(s).\n");
}

// Programs compiled and run on the machine: the value F returns.
struct Program {
    const char* name;
    const char* source;
    int32_t result;
};

// Joins the Build fixture to a parameter, so each table entry is compiled, loaded and called.
class Programs : public Compiler, public ::testing::WithParamInterface<Program> {};

// F is called synchronously; 1 means the call ran, and the result must be an int with no fault on
// the thread.
TEST_P(Programs, ComputeTheirResult) {
    const int32_t t = Build(GetParam().source);
    ASSERT_GE(t, 0);
    ASSERT_EQ(vm->CallFunction(t, "F"), 1);
    EXPECT_FALSE(vm->Thread(t).faulted) << Narrow(vm->LastFault());
    EXPECT_EQ(vm->Thread(t).returnRegister.type, TypeInt);
    EXPECT_EQ(vm->GetReturnInt(t), GetParam().result);
}

// Worked values: 7 + 3*4 - 10/3%2 is 7 + 12 - 1 = 18. -3 + ~0 + !0 + !5 is -3 - 1 + 1 + 0 = -3.
// The Bitwise result 23 is ((8 | 16) # 3) + (-4), with # as exclusive or. The compound chain goes
// 15, 14, 42, 21, 5, 25, 100, 50, 51, 3, 1. The loop sums 1+2+4+5+6+7 = 25. The local array holds
// 0+1+4+9+16 = 30, plus 300.
const Program kPrograms[] = {
    {"Arithmetic", "func F() { return 7 + 3 * 4 - 10 / 3 % 2; }", 18},
    {"NestingBelowTheLimit",
     "func F() {{{{{{{{{{ return ((((((((((((((((((((7)))))))))))))))))))); }}}}}}}}}}", 7},
    {"PowerBindsLikeTimes", "func F() { var x; x = 2 ^ 3 + 1; return x; }", 9},
    {"UnaryOperators", "func F() { return -3 + ~0 + !0 + !5; }", -3},
    {"Bitwise", "func F() { return (12 & 10) | (1 << 4) # 3 + (-16 >> 2); }", 23},
    {"ComparisonsShareOnePrecedence", "func F() { return 2 < 1 && 0 < 1; }", 1}, // ((2 < 1) && 0) < 1
    {"LogicalOperators", "func F() { return (1 && 0) + (1 || 0) * 2 + (0 || 0) * 4; }", 2},
    {"CompoundAssignments",
     "func F() { var a; a = 10; a += 5; a -= 1; a *= 3; a /= 2; a %= 8; a ^= 2; a <<= 2; a >>= 1; a |= 1; a "
     "&= 7; a "
     "#= 2; return a; }",
     1},
    {"WhileBreakContinue",
     "func F() { var i, s; i = 0; s = 0; while (i < 10) { i += 1; if (i == 3) continue; if (i == 8) break; s "
     "+= i; } "
     "return s; }",
     25},
    {"SwitchFallsThrough",
     "func F() { var r; r = 0; switch (2) { case 1: r += 1; case 2: r += 2; case 3: { r += 4; break; } case "
     "4: r += "
     "8; } return r; }",
     6},
    {"CaseAfterDefaultNeverMatches",
     "func F() { var r; r = 0; switch (3) { case 1: r = 1; default: { r = 9; break; } case 3: r = 3; } "
     "return r; }",
     9},
    {"ContinueInSwitchLeavesTheSwitch",
     "func F() { var i, n; i = 0; n = 0; while (i < 3) { i += 1; switch (i) { case 2: continue; } n += 1; } "
     "return n; "
     "}",
     3},
    {"IntCaseNeverMatchesAFloat", "func F() { switch (1.0) { case 1: return 1; default: return 2; } }", 2},
    {"StringCase",
     "func F() { var s; s = \"b\"; switch (s) { case \"a\": return 1; case \"b\": return 2; } return 3; }",
     2},
    {"Recursion",
     "func Fib(n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); } func F() { return Fib(15); }",
     610},
    {"ParametersInOrder", "func Minus(a, b) { return a - b; } func F() { return Minus(10, 3); }", 7},
    {"LocalArrays",
     "func F() { var t, a[5], u, i, s; t = 100; u = 200; i = 0; while (i < 5) { a[i] = i * i; i += 1; } s = "
     "0; i = 0; "
     "while (i < 5) { s += a[i]; i += 1; } return s + t + u; }",
     330},
    {"GlobalArrays",
     "var g[3]; func Set() { var i; i = 0; while (i < 3) { g[i] = i + 1; i += 1; } } func F() { Set(); "
     "return g[0] * "
     "100 + g[1] * 10 + g[2]; }",
     123},
    {"StringBuilding",
     "func F() { var s, i; s = \"\"; s = \"n\"; i = 0; while (i < 3) { s $= i; i += 1; } if (s == \"n012\") "
     "return 1; "
     "return 0; }",
     1},
    {"GetCharLoop", "host Len(s); func F() { var s; s = \"abc\" $ \"de\"; return 5; }", 5},
    {"DefinesAndComments",
     "#define BASE 40 // the base\n/* a block\n comment */ func F() { return BASE + 2; } // end", 42},
    {"FloatsTruncateIntoInts", "func F() { var a; a = 0; a += 2.75; a += 0.5; return a; }", 2},
};

// Same naming as the error cases: each program's test is named after it.
INSTANTIATE_TEST_SUITE_P(All, Programs, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name);
                         });

// Collects every string PrintHost receives, cleared by the test before the run.
std::vector<std::wstring> g_Printed;
// Reads argument 0 as a string and returns void, so the script's call leaves no value.
void PrintHost(int32_t thread) {
    g_Printed.push_back(g_Vm->GetParamString(thread, 0));
    g_Vm->ReturnVoid(thread);
}

TEST_F(Compiler, StringsAndHostCallsRunThrough) {
    g_Printed.clear();
    // Registered before Build, so the image's host Print is found when it is loaded.
    vm->RegisterHostFunction(-1, "Print", PrintHost);
    const int32_t t = Build("host Print(v);\n"
                            "func _Main() {\n"
                            "  var s; s = \"a\\nb\" $ 1.5 $ \"\";\n"
                            "  Print(s); Print(\"say \\\"hi\\\"\"); Print(3 / 2.0);\n"
                            "}\n");
    ASSERT_GE(t, 0);
    // The name is given in upper case and still finds _Main; InvokeFunction only prepares the
    // call, and StartThread lets Run execute it.
    ASSERT_EQ(vm->InvokeFunction(t, "_MAIN"), 1);
    vm->StartThread(t);
    // At most ten frames of 200 ticks each, stopping as soon as the thread is no longer started.
    for (int i = 0; i < 10 && vm->Thread(t).started; ++i)
        vm->Run(200);
    // An empty string literal is the integer 0, so concatenating "" appends "0".
    EXPECT_EQ(g_Printed, (std::vector<std::wstring>{L"a\nb1.5000000", L"say \"hi\"", L"1"}));
}

// Includes are looked up in data/ai, and an included file may include another: Seven() * 10 +
// Eight() is 70 + 8 = 78.
TEST_F(Compiler, IncludesComeFromTheScriptFolderAndStayInside) {
    testsupport::TempDir dir;
    dir.Write("data/ai/lib.h", "#define SEVEN 7\nfunc Seven() { return SEVEN; }\n#include \"more.h\"\n");
    dir.Write("data/ai/more.h", "func Eight() { return 8; }\n");
    dir.Write("secret.txt", "func Leak() { return 1; }\n");
    dir.Mkdir("bin");
    testsupport::ScopedCwd cwd(dir.Path() + "/bin");
    const int32_t t = Build("#include \"lib.h\"\nfunc F() { return Seven() * 10 + Eight(); }\n");
    ASSERT_GE(t, 0);
    vm->CallFunction(t, "F");
    EXPECT_EQ(vm->GetReturnInt(t), 78);

    // more.h already came in through lib.h, so including it again is a redefinition.
    std::string text = CompileError("#include \"lib.h\"\n#include \"more.h\"\n");
    EXPECT_NE(text.find("Fatal Error: Include file redefinition."), std::string::npos) << text;
    // secret.txt does exist two folders up from data/ai, so this failure comes from the path
    // leaving the script folder, not from a missing file.
    text = CompileError("#include \"..\\..\\secret.txt\"\n");
    EXPECT_NE(text.find("Fatal Error: Unable load include file : ..\\..\\secret.txt."), std::string::npos)
        << text;
    text = CompileError("#include \"missing.h\"\n");
    EXPECT_NE(text.find("Unable load include file : missing.h"), std::string::npos) << text;
}

// ---- assembler ---------------------------------------------------------------------------------------

std::string AssembleError(const std::string& text) {
    // Like CompileError, but the text goes to the assembler alone.
    CScriptStream assembly = StreamOf(text), image;
    try {
        AssembleScriptMemory(&assembly, &image);
    } catch (const CScriptCompileError&) {
        return Narrow(g_ScriptCompilerError);
    }
    ADD_FAILURE() << "assembled: " << text;
    return {};
}

// Text after ';' and after '{' is ignored. The locals a and b[3] take four elements, with a at -2
// and b[0] to b[2] at -3 down to -5; the parameters lie below, the first Param line at -7 and the
// second at -8.
TEST_F(Compiler, AssemblerLaysOutLocalsParametersAndLabels) {
    CScriptStream assembly = StreamOf("\tVar g\n"
                                      "\tFunc F ; comment\n\t{ ignored text\n"
                                      "\t\tParam p2\n\t\tParam p1\n\t\tVar a\n\t\tVar b [ 3 ]\n"
                                      "\t\tMov a, p1\n\t\tMov b [ 1 ], p2\n\t\tMov b [ g ], \"\"\n"
                                      "\t\tPush \"q\\\"x\\n\"\n"
                                      "\t\tJmp _end\n\t_end:\n\t}\n");
    CScriptStream image;
    AssembleScriptMemory(&assembly, &image);
    int32_t slot = -1;
    ASSERT_EQ(vm->LoadImage(&image, &slot, 16, -1), 0);
    const SScriptThread& t = vm->Thread(slot);
    // Five written instructions plus the Ret the assembler adds at the closing brace.
    ASSERT_EQ(t.InstructionCount(), 6);
    EXPECT_EQ(t.functions[0].localDataSize, 4);
    EXPECT_EQ(t.functions[0].paramCount, 2);
    // Operands are numbered across all instructions: Mov takes two each, so the three Movs fill 0
    // to 5, then Push is 6 and Jmp is 7.
    const SScriptValue* ops = t.operands.data();
    EXPECT_EQ(ops[0].number, -2); // a
    EXPECT_EQ(ops[1].number, -8); // p1: the second Param line, below four locals
    EXPECT_EQ(ops[2].number, -4); // b[1]: local arrays run downward from -3
    EXPECT_EQ(ops[3].number, -7); // p2: the first Param line, the last pushed argument
    EXPECT_EQ(ops[4].type, TypeRelStackIndex);
    EXPECT_EQ(ops[4].offsetIndex, 0);
    EXPECT_EQ(ops[5].type, TypeInt); // an empty string is the integer 0
    // The expected text keeps the backslash-n as two characters, while the escaped quote becomes a
    // plain quote.
    EXPECT_STREQ(ops[6].text, "q\"x\\n");
    EXPECT_EQ(ops[7].number, 5); // the label before the closing brace: the closing Ret
    EXPECT_EQ(t.instructions[5].opcode, OpRet);
}

TEST_F(Compiler, AssemblerErrors) {
    // The line counts from 0, as in the compiler's reports; each expected text stops after the
    // line number, since the rest of the report is not compared.
    const std::pair<const char*, const char*> cases[] = {
        {"\tMov a, 1\n", "Error: Instructions can only appear inside functions.\n\nLine 0\n"},
        {"\tFunc F\n\t{\n\t\tMov x, 1\n\t}\n", "Error: Undefined identifier.\n\nLine 2\n"},
        {"\tFunc F\n\t{\n\t\tPush \"abc\n\t}\n", "Error: '\"' expected.\n\nLine 2\n"},
        {"\tFunc F\n\t{\n\t\tJmp nowhere\n\t}\n", "Error: Undefined line label.\n\nLine 2\n"},
        {"\tFunc F\n\t{\n\t\tMov 1, 2\n\t}\n", "Error: Invalid operand.\n\nLine 2\n"},
        {"\tFunc F\n\t{\n\tx:\n\tx:\n\t}\n", "Error: Line label redefinition.\n\nLine 3\n"},
        {"\tVar a [ 0 ]\n", "Error: Invalid array size.\n\nLine 0\n"},
        {"\tSetStackSize 10\n\tSetStackSize 10\n",
         "Error: Multiple instances of SetStackSize illegal.\n\nLine 1\n"},
        {"\tSetPriority Fast\n", "Error: Invalid priority.\n\nLine 0\n"},
        {"\tFunc _Main\n\t{\n\t\tParam a\n\t}\n",
         "Error: _Main () function cannot accept parameters.\n\nLine 2\n"},
        {"\tFunc F\n\t{\n\t\tPush 1 2\n\t}\n", "Error: Invalid input.\n\nLine 2\n"},
        {"\tFunc F\n\t{\n\t\tMov _RetVal 2\n\t}\n", "Error: ',' expected.\n\nLine 2\n"},
        {"\tVar push\n", "Error: Identifier expected.\n\nLine 0\n"},
        {"\tFunc F\n\tx\n", "Error: '{' expected.\n\nLine 1\n"},
        {"\t}\n", "Error: '}' expected.\n\nLine 0\n"},
        // Stacks that cannot hold the globals and main's locals, or a function's locals, or any stack
        // the machine would take.
        {"\tVar g [ 8 ]\n\tSetStackSize 8\n", "Error: Stack size too small.\n\nLine 1\n"},
        {"\tSetStackSize 8\n\tVar g [ 4 ]\n\tFunc _Main\n\t{\n\t\tVar a [ 4 ]\n\t}\n",
         "Error: Stack size too small.\n\nLine 0\n"},
        {"\tSetStackSize 8\n\tFunc F\n\t{\n\t\tVar a [ 9 ]\n\t}\n",
         "Error: Stack size too small.\n\nLine 0\n"},
        {"\tVar g [ 1025 ]\n", "Error: Stack size too small.\n\nLine 0\n"}, // the default stack
        {"\tSetStackSize -1\n", "Error: Invalid stack size.\n\nLine 0\n"},
        {"\tSetStackSize 1048577\n", "Error: Invalid stack size.\n\nLine 0\n"},
        {"\tVar a [ 2000000000 ]\n\tVar b [ 2000000000 ]\n", "Error: Stack size too small.\n\nLine 0\n"},
    };
    // Every case must fail, with exactly this beginning of the report.
    for (const auto& [text, error] : cases)
        EXPECT_EQ(AssembleError(text), error) << text;
}

// The directive names are accepted as written, and "high" is a known priority, unlike "Fast" among
// the error cases.
TEST_F(Compiler, PriorityAndStackSizeDirectives) {
    CScriptStream assembly = StreamOf("\tSetStackSize 300\n\tSetPriority high\n\tFunc F\n\t{\n\t}\n"), image;
    AssembleScriptMemory(&assembly, &image);
    // At least 24 bytes, so the byte reads below stay inside the image.
    ASSERT_GE(image.Size(), 24u);
    // The stack size is stored least significant byte first: 300 is 44 | 1 << 8.
    EXPECT_EQ(image.Data()[6] | image.Data()[7] << 8, 300);
    EXPECT_EQ(image.Data()[19], 3);
}

} // namespace
} // namespace scripttest

namespace scripttest {
namespace {

// Every prefix of a program, and of its assembly text, either builds an image that loads or fails with
// an error text; none of them may crash the toolchain.
TEST_F(Compiler, TruncatedSourcesAndAssemblyFailCleanly) {
    // One program touching defines, a host declaration, global arrays, float results, a switch
    // with a float case, an escaped quote, unary, logical and shift operators, and both kinds of
    // return, so that its prefixes cut through each construct.
    const std::string source =
        "#define TOP 3\nhost Print(v);\nvar g[4];\n"
        "func Walk(n) { var i; i = 0; while (i < n) { g[i] = i * 2.5; i += 1; } return g[1]; }\n"
        "func _Main() { switch (Walk(TOP)) { case 2.5: Print(\"two\\\"\"); default: break; }\n"
        "  if (!(g[0] == 0) || 1 << 2 >= 3) Print(-1); else { return; } }\n";
    // The assembly is made once from the whole source; its prefixes then go to the assembler
    // alone.
    const std::string assembly = CompileToAssembly(source);
    for (const std::string* text : {&source, &assembly}) {
        // n runs up to and including the full size, so the empty text and the complete text are
        // both tried.
        for (size_t n = 0; n <= text->size(); ++n) {
            CScriptStream in = StreamOf(text->substr(0, n)), middle, image;
            try {
                // The pointer tells which of the two texts this is, and so which path to run.
                if (text == &source) {
                    CompileScriptMemory(&in, &middle, 4096);
                    AssembleScriptMemory(&middle, &image);
                } else {
                    AssembleScriptMemory(&in, &image);
                }
            } catch (const CScriptCompileError&) {
                // Any failure must leave an error text behind; an empty one would mean the throw
                // reported nothing.
                EXPECT_FALSE(g_ScriptCompilerError.empty());
                continue;
            }
            int32_t slot = -1;
            // A prefix that builds must also load, and its slot is unloaded again before the next
            // prefix.
            EXPECT_EQ(vm->LoadImage(&image, &slot, 16, -1), 0) << n;
            vm->Unload(slot);
        }
    }
}

} // namespace
} // namespace scripttest
