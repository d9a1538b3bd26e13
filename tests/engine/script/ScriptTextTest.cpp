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
    const SScriptValue copy(v);
    EXPECT_STREQ(copy.text, v.text);
    EXPECT_EQ(copy.TextSize(), 14u);
    EXPECT_NE(copy.text, v.text);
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
