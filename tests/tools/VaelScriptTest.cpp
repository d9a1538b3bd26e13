/*
 * Runs the vael-script tool as a child process on small scripts written to a temporary folder and
 * checks its stdout, stderr and exit code. The exit codes seen are 0 for a clean run, 1 when a
 * script does not compile, 2 when the file cannot be read or none is given, and 3 when a division
 * by zero stops the thread. The -S assembly listing and the -o compiled file are checked too.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::RunProgram;
using testsupport::TempDir;

std::string Tool() {
    return testsupport::ToolsDir() + "/vael-script";
}

TEST(VaelScript, RunsARecursiveProgramAndPrints) {
    TempDir dir;
    // A recursive function in a separate file, which the main script pulls in with #include.
    dir.Write("lib.h", "func Fib(n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }\n");
    const std::string file =
        dir.Write("fib.vs", "host Print(v);\n#include \"lib.h\"\n"
                            "func _Main() { var i; i = 0; while (i < 3) { Print(\"fib \" $ "
                            "(20 + i) $ \" = \" $ Fib(20 + i)); i += 1; } }\n");
    std::string out;
    ASSERT_EQ(RunProgram({Tool(), file}, &out), 0);
    EXPECT_EQ(out, "fib 20 = 6765\nfib 21 = 10946\nfib 22 = 17711\n");
}

TEST(VaelScript, ADivisionByZeroStopsTheThreadWithAMessage) {
    TempDir dir;
    const std::string file = dir.Write(
        "div.vs", "host Print(v);\nfunc _Main() { var a; a = 0; Print(\"before\"); Print(10 / a); }\n");
    std::string out;
    // Output printed before the fault is kept, and the faulting Print writes nothing.
    EXPECT_EQ(RunProgram({Tool(), file}, &out), 3);
    EXPECT_EQ(out, "before\n");
}

TEST(VaelScript, CompileErrorsAndAssemblyText) {
    TempDir dir;
    // x is assigned without a var declaration, so compiling must fail.
    const std::string bad = dir.Write("bad.vs", "func _Main() {\n  x = 1;\n}\n");
    std::string err;
    EXPECT_EQ(RunProgram({Tool(), bad}, nullptr, &err), 1);
    // The compiler's message names the script, and the last line says which file was refused.
    EXPECT_NE(err.find("Could not compile " + bad + "."), std::string::npos) << err;
    EXPECT_NE(err.find("vael-script: " + bad + " does not compile\n"), std::string::npos) << err;
    // The undeclared-variable error must not carry the host-declaration hint that is checked next.
    EXPECT_EQ(err.find("declare"), std::string::npos) << err;
    // Print used without its host declaration: the message says what is missing.
    const std::string undeclared = dir.Write("print.vs", "func _Main() { Print(\"hi\"); }\n");
    EXPECT_EQ(RunProgram({Tool(), undeclared}, nullptr, &err), 1);
    EXPECT_NE(err.find("does not declare it; add \"host Print(v);\""), std::string::npos) << err;
    // A file that cannot be read gives exit code 2 and a message naming the path.
    EXPECT_EQ(RunProgram({Tool(), dir.Path() + "/missing.vs"}, nullptr, &err), 2);
    EXPECT_NE(err.find("vael-script: cannot read " + dir.Path() + "/missing.vs"), std::string::npos) << err;
    const std::string good = dir.Write("good.vs", "func _Main() { return; }\n");
    std::string out;
    ASSERT_EQ(RunProgram({Tool(), "-S", good}, &out), 0);
    // With -S the listing goes to stdout; a bare return shows up as 0 moved into a temporary,
    // followed by an exit with that temporary.
    EXPECT_NE(out.find("\tFunc _Main\n\t{\n\t\tMov\t\t_T0, 0\n\t\tExit\t\t_T0\n"), std::string::npos) << out;
    ASSERT_EQ(RunProgram({Tool(), "-o", dir.Path() + "/good.xse", good}), 0);
    // The compiled file written by -o starts with the four-byte tag XSE0.
    EXPECT_EQ(dir.Read("good.xse").substr(0, 4), "XSE0");
    // Running with no arguments gives exit code 2, the same as an unreadable file.
    EXPECT_EQ(RunProgram({Tool()}), 2);
}

} // namespace
