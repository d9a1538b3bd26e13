#include "game/ui/UI_EditBox.h"

#include "UiFixture.h"
#include "game/core/GameState.h"
#include "platform/Text.h"

using namespace uitest;

namespace {

constexpr uint32_t Key(uint32_t vk) {
    return kKeyQueueKey | vk;
}

class EditBoxTest : public UiTest {
protected:
    CUI_EditBox box;
    void SetUp() override {
        UiTest::SetUp();
        box.Show();
        box.focused = true;
        g_KeyQueue.clear();
    }
    void TearDown() override {
        g_KeyQueue.clear();
        UiTest::TearDown();
    }
    void Type(std::vector<uint32_t> entries) {
        g_KeyQueue = std::move(entries);
        box.Update();
        g_KeyQueue.clear();
    }
};

TEST_F(EditBoxTest, KeyTable) {
    struct Case {
        const wchar_t* text;
        int caret;
        std::vector<uint32_t> keys;
        const wchar_t* result;
        int resultCaret;
    };
    const Case cases[] = {
        {L"", 0, {8}, L"", 0},         // backspace on nothing
        {L"", 0, {' '}, L" ", 1},      // a blank goes in
        {L"ab ", 3, {' '}, L"ab ", 3}, // but never two in a row at the end
        {L"abc", 3, {8}, L"ab", 2},
        {L"abc", 1, {Key(46)}, L"ac", 1},                 // Delete
        {L"abc", 3, {Key(46)}, L"abc", 3},                // Delete at the end
        {L"abc", 3, {Key(36), 'x'}, L"xabc", 1},          // Home
        {L"abc", 0, {Key(35), 'x'}, L"abcx", 4},          // End
        {L"abc", 3, {Key(37), Key(37), 'x'}, L"axbc", 2}, // Left
        {L"abc", 0, {Key(39), 'x'}, L"axbc", 2},          // Right
        {L"abc", 3, {Key(38), Key(40)}, L"abc", 3},       // Up and Down do nothing
        // Typed characters that share their numbers with the keys are characters: refused by the
        // filter, they neither delete nor move the caret.
        {L"abc", 1, {'.', '%', '\'', '$', '#'}, L"abc", 1},
        {L"a", 1, {'(', '_', '=', '<', '9', 'Z'}, L"a(_=<9Z", 7},
        {L"a", 1, {'!', ',', '&', 0xE9, '\t'}, L"a", 1}, // outside the allowed set
    };
    for (const Case& c : cases) {
        box.SetText(c.text);
        box.caret = c.caret;
        Type(c.keys);
        EXPECT_EQ(box.text, c.result) << plat::WideToUtf8(c.text) << " " << c.keys.size();
        EXPECT_EQ(box.caret, c.resultCaret) << plat::WideToUtf8(c.text) << " " << c.keys.size();
    }
}

TEST_F(EditBoxTest, LimitFocusAndEnter) {
    box.SetMaxLength(3);
    Type({'a', 'b', 'c', 'd'});
    EXPECT_EQ(box.text, L"abc");
    box.Hide();
    EXPECT_EQ(box.maxLength, -1);
    EXPECT_FALSE(box.focused);
    Type({'x'});
    EXPECT_EQ(box.text, L"abc"); // a hidden box takes nothing

    box.Show();
    box.SetRect(100, 100, 200, 50);
    MouseAt(150, 120);
    g_MouseWentDown[0] = 1;
    g_KeyState[0x1C] = KEY_WENT_DOWN;
    Type({});
    EXPECT_TRUE(box.focused);
    EXPECT_TRUE(box.entered);
    EXPECT_EQ(box.text, L"abc");
    MouseAt(300, 120); // the right edge is outside
    Type({});
    EXPECT_FALSE(box.focused);
    box.readOnly = true;
    box.focused = true;
    g_MouseWentDown[0] = 0;
    Type({'z'});
    EXPECT_EQ(box.text, L"abc");
}

TEST_F(EditBoxTest, TextNeverGrowsTallerThanTheBoxInTheFontItsOwnerHolds) {
    plat::font::FontPtr font = plat::font::CreateFont(plat::font::FontDesc{L"DejaVu Sans", 20});
    ASSERT_TRUE(font);
    box.SetFont(font);
    box.left = 0;
    box.right = 60;
    box.top = 0;
    box.bottom = 30; // one line
    for (int i = 0; i < 40; ++i)
        Type({'w'});
    const size_t fitted = box.text.size();
    EXPECT_GT(fitted, 0u);
    EXPECT_LT(fitted, 40u);
    box.bottom = 200;
    Type({'w'});
    EXPECT_EQ(box.text.size(), fitted + 1);

    // A resize frees the game's fonts and makes them anew: the box writes with the new one.
    box.bottom = 30;
    box.SetText(L"");
    font = plat::font::CreateFont(plat::font::FontDesc{L"DejaVu Sans", 10});
    ASSERT_TRUE(font);
    for (int i = 0; i < 40; ++i)
        Type({'w'});
    EXPECT_GT(box.text.size(), fitted);
}

TEST(ScrollBar, RangeStepWheelAndDrag) {
    CUI_Button thumb, up, down;
    CUI_ScrollBar bar;
    bar.SetTrackRect(500, 100, 520, 300);
    bar.SetButtons(&thumb, &up, &down);
    bar.SetRange(50);
    bar.SetPosition(40);
    EXPECT_FLOAT_EQ(thumb.y, 260);
    bar.SetRange(20); // a range below the position pulls the position down
    EXPECT_FLOAT_EQ(bar.position, 20);
    bar.SetRange(0);
    EXPECT_FLOAT_EQ(thumb.y, 100);

    bar.SetRange(100);
    bar.SetPosition(50);
    g_ScreenWidth = 1024;
    g_ScreenHeight = 768;
    g_MouseX = g_MouseY = 0;
    g_MouseWheel = 120;
    bar.Update();
    EXPECT_FLOAT_EQ(bar.position, 40);
    g_MouseWheel = -240;
    bar.Update();
    EXPECT_FLOAT_EQ(bar.position, 50); // one step per turn, whatever the notches
    g_MouseWheel = 0;
    bar.SetStep(80);
    up.state = kButtonPressed; // an arrow's click moves one step and is answered at once
    up.pressHoldTime = 0.15f;
    bar.Update();
    EXPECT_FLOAT_EQ(bar.position, 0);
    EXPECT_EQ(up.state, kButtonHover);
    EXPECT_FLOAT_EQ(up.pressHoldTime, 0);

    // A press in the track drags; the position follows the mouse and stays in range.
    g_MouseX = 510;
    g_MouseY = 150;
    g_MouseWentDown[0] = 1;
    bar.Update();
    g_MouseWentDown[0] = 0;
    EXPECT_FLOAT_EQ(bar.position, 25);
    EXPECT_EQ(bar.dragging, 1);
    g_MouseY = 400;
    bar.Update();
    EXPECT_FLOAT_EQ(bar.position, 100);
    g_MouseY = 20;
    bar.Update();
    EXPECT_FLOAT_EQ(bar.position, 0);
    g_MouseReleased[0] = 1;
    bar.Update();
    g_MouseReleased[0] = 0;
    EXPECT_EQ(bar.dragging, 0);
    g_MouseY = 250;
    bar.Update();
    EXPECT_FLOAT_EQ(bar.position, 0); // no longer dragging
}

TEST(ScrollBar, PositionFromTheThumbStaysOnTheTrack) {
    CUI_Button thumb;
    CUI_ScrollBar bar;
    bar.SetTrackRect(500, 100, 520, 300);
    bar.SetButtons(&thumb, nullptr, nullptr);
    bar.SetRange(50);
    const struct {
        float thumbY, position, placedY;
    } cases[] = {{150, 12.5f, 150}, {20, 0, 100}, {900, 50, 300}, {300, 50, 300}};
    for (const auto& c : cases) {
        thumb.y = c.thumbY;
        bar.SetPositionFromThumb();
        EXPECT_FLOAT_EQ(bar.position, c.position) << c.thumbY;
        EXPECT_FLOAT_EQ(thumb.y, c.placedY) << c.thumbY;
    }
    bar.SetTrackRect(500, 100, 520, 100); // a flat track
    thumb.y = 180;
    bar.SetPositionFromThumb();
    EXPECT_FLOAT_EQ(bar.position, 0);
    EXPECT_FLOAT_EQ(thumb.y, 100);
    bar.SetButtons(nullptr, nullptr, nullptr);
    bar.SetPositionFromThumb(); // no thumb: nothing to read
    EXPECT_FLOAT_EQ(bar.position, 0);
}

class MirroredSpriteTest : public UiTest {};

TEST_F(MirroredSpriteTest, StretchesAndMirrorsTheSourceRectangle) {
    std::shared_ptr<plat::gfx::Texture> texture;
    ASSERT_EQ(
        dev->CreateTexture(64, 64, 1, 0, plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed, texture),
        D3D_OK);
    const plat::gfx::Rect source{16, 0, 48, 32};
    const struct {
        uint32_t flags;
        float left, top, right, bottom; // where the texture's top-left and bottom-right corners land
    } cases[] = {{0, 100, 200, 164, 232},
                 {kSpriteMirrorHorizontal, 164, 200, 100, 232},
                 {kSpriteMirrorVertical, 100, 232, 164, 200},
                 {kSpriteMirrorHorizontal | kSpriteMirrorVertical, 164, 232, 100, 200}};
    for (const auto& c : cases) {
        dev->ClearRecording();
        ASSERT_TRUE(DrawSpriteMirrored(texture, source, 100, 200, 164, 232, c.flags, 0xFF808080u));
        const std::vector<Quad> quads = Quads();
        ASSERT_EQ(quads.size(), 1u) << c.flags;
        const Quad& q = quads[0];
        EXPECT_FLOAT_EQ(q.left, c.left) << c.flags;
        EXPECT_FLOAT_EQ(q.top, c.top) << c.flags;
        EXPECT_FLOAT_EQ(q.right, c.right) << c.flags;
        EXPECT_FLOAT_EQ(q.bottom, c.bottom) << c.flags;
        EXPECT_FLOAT_EQ(q.u0, 0.25f) << c.flags;
        EXPECT_FLOAT_EQ(q.u1, 0.75f) << c.flags;
        EXPECT_EQ(q.color, 0xFF808080u);
    }
    EXPECT_FALSE(DrawSpriteMirrored(texture, {8, 0, 8, 8}, 0, 0, 10, 10, 0)); // an empty source
    EXPECT_FALSE(DrawSpriteMirrored(nullptr, source, 0, 0, 10, 10, 0));
}

} // namespace
