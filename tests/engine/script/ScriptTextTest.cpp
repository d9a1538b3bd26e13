// Texts grow in place: appends keep the length and room of their block right through shortening,
// self-appends, copies and long runs of appends.
#include "ScriptVmFixture.h"

#include <string>

namespace scripttest {
namespace {

TEST(ScriptText, AppendsTrackLengthThroughShorteningCopiesAndSelfAppends) {
    SScriptValue v;
    v.SetString("hello");
    v.AppendText(", world");
    EXPECT_STREQ(v.text, "hello, world");
    EXPECT_EQ(v.TextSize(), 12u);
    v.TruncateText(2); // as SetChar with an empty text does
    v.AppendText("y");
    EXPECT_STREQ(v.text, "hey");
    EXPECT_EQ(v.TextSize(), 3u);
    v.AppendText(std::string_view(v.text, v.TextSize())); // the tail is the text itself
    v.AppendText(std::string_view(v.text, v.TextSize()));
    EXPECT_STREQ(v.text, "heyheyheyhey");
    // Whatever follows a zero byte is not part of a text.
    v.AppendText(std::string_view("ab\0cd", 5));
    EXPECT_STREQ(v.text, "heyheyheyheyab");
    EXPECT_EQ(v.TextSize(), 14u);
    SScriptValue copy(v);
    EXPECT_STREQ(copy.text, v.text);
    EXPECT_EQ(copy.TextSize(), 14u);
    // Changing either copy leaves the other as it was.
    copy.AppendText("!");
    v.TruncateText(3);
    EXPECT_STREQ(copy.text, "heyheyheyheyab!");
    EXPECT_EQ(copy.TextSize(), 15u);
    EXPECT_STREQ(v.text, "hey");
    SScriptValue third(copy);
    copy.SetString("new");
    EXPECT_STREQ(third.text, "heyheyheyheyab!");
    third.OwnText(0)[0] = 'H';
    EXPECT_STREQ(third.text, "Heyheyheyheyab!");
    EXPECT_STREQ(copy.text, "new");
}

TEST_F(ScriptVmTest, TextsCopiedBetweenVariablesChangeApart) {
    // v0 = "abc"; v1, v2, v3 copies of it (Mov, Push/Pop); then each changed its own way. The constant
    // itself must come through unchanged: the function runs twice.
    ScriptImageWriter w;
    w.globals = 6;
    w.Function("SHARE", 0, 0);
    w.Emit(OpMov, {Var(0), Str("abc")});
    w.Emit(OpMov, {Var(1), Var(0)});
    w.Emit(OpMov, {Var(2), Var(0)});
    w.Emit(OpPush, {Var(0)});
    w.Emit(OpPop, {Var(3)});
    w.Emit(OpConcat, {Var(1), Str("d")});
    w.Emit(OpSetChar, {Var(2), Int(0), Str("x")});
    w.Emit(OpSetChar, {Var(0), Int(1), Str("")});
    w.Emit(OpConcat, {Var(3), Var(3)});
    w.Emit(OpGetChar, {Var(4), Var(1), Int(3)});
    w.Emit(OpMov, {Var(5), Str("abc")});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(vm->CallFunction(t, "SHARE"), 1);
        EXPECT_STREQ(At(t, 0).text, "a");
        EXPECT_STREQ(At(t, 1).text, "abcd");
        EXPECT_STREQ(At(t, 2).text, "xbc");
        EXPECT_STREQ(At(t, 3).text, "abcabc");
        EXPECT_STREQ(At(t, 4).text, "d");
        EXPECT_STREQ(At(t, 5).text, "abc");
    }
}

TEST(ScriptText, ManyAppendsGrowTheBlockGeometrically) {
    SScriptValue v;
    v.SetString("x");
    int moves = 0;
    const char* block = v.text;
    for (int i = 0; i < 100000; ++i) {
        v.AppendText("ab");
        if (v.text != block) {
            ++moves;
            block = v.text;
        }
    }
    EXPECT_EQ(v.TextSize(), 200001u);
    EXPECT_EQ(std::string(v.text).size(), 200001u);
    EXPECT_EQ(std::string(v.text + 199995), "ababab");
    EXPECT_LE(moves, 20); // doubling: a few dozen moves at most, not one per append
    EXPECT_LE(script::TextHeader(v.text)->capacity, 2u * 200001u);
}

TEST_F(ScriptVmTest, ConcatInALoopBuildsTheWholeText) {
    ScriptImageWriter w;
    w.globals = 2;
    w.Function("BUILD", 0, 0);
    w.Emit(OpMov, {Var(0), Str("s")});
    w.Emit(OpMov, {Var(1), Int(0)});
    w.Emit(OpConcat, {Var(0), Var(1)}); // 2
    w.Emit(OpInc, {Var(1)});
    w.Emit(OpJL, {Var(1), Int(1000), Label(2)});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    ASSERT_EQ(vm->CallFunction(t, "BUILD"), 1);
    std::string want = "s";
    for (int i = 0; i < 1000; ++i)
        want += std::to_string(i);
    EXPECT_EQ(std::string(At(t, 0).text), want);
    EXPECT_EQ(At(t, 0).TextSize(), want.size());
}

} // namespace
} // namespace scripttest
