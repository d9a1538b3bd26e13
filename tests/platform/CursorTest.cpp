/*
 * Tests of the program's cursors: the 32×32 ARGB pictures GetCursorPicture builds for each program
 * cursor type, the switch SetCursor makes between them and the system arrow, the show counter, and
 * the capture that a one-pixel ClipCursor rectangle makes. The clip test drives a mouse device
 * through the input source and resets that source before and after, because the cursor position
 * carries over into later tests.
 */
#include "platform/Cursor.h"
#include "platform/Input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

TEST(Cursor, ProgramCursorsArePicturesWithTheirHotSpotInside) {
    for (int type = plat::kCursorArrow; type <= plat::kCursorTrader; ++type) {
        SCOPED_TRACE(type);
        plat::CursorPicture p = plat::GetCursorPicture(type);
        ASSERT_EQ(p.width, 32);
        ASSERT_EQ(p.height, 32);
        ASSERT_EQ(p.argb.size(), 32u * 32u);
        EXPECT_GE(p.hotX, 0);
        EXPECT_LT(p.hotX, p.width);
        EXPECT_GE(p.hotY, 0);
        EXPECT_LT(p.hotY, p.height);
        int opaque = 0;
        for (uint32_t px : p.argb)
            opaque += (px >> 24) == 0xFF;
        // Between 41 and 923 opaque pixels, so the picture is neither blank nor a filled square.
        EXPECT_GT(opaque, 40);
        EXPECT_LT(opaque, 32 * 32 - 100);
        // The hot spot is on the drawing (the pointing tip), or inside it for the centred ones.
        EXPECT_EQ(p.argb[static_cast<size_t>(p.hotY * p.width + p.hotX)] >> 24, 0xFFu);
    }
    // The system cursor has no picture, and neither do the types 6 and -1.
    EXPECT_TRUE(plat::GetCursorPicture(plat::kCursorSystem).argb.empty());
    EXPECT_TRUE(plat::GetCursorPicture(6).argb.empty());
    EXPECT_TRUE(plat::GetCursorPicture(-1).argb.empty());
}

TEST(Cursor, TypesOutsideTheProgramCursorsSelectTheSystemArrow) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    plat::LoadCursors(); // the offscreen driver may not make colour cursors; the types still switch
    plat::SetCursor(plat::kCursorTalk);
    EXPECT_EQ(plat::GetCursorType(), plat::kCursorTalk);
    // Nine is not a program cursor type, so SetCursor falls back to the system arrow.
    plat::SetCursor(9);
    EXPECT_EQ(plat::GetCursorType(), plat::kCursorSystem);
    plat::SetCursor(plat::kCursorTrader);
    EXPECT_EQ(plat::GetCursorType(), plat::kCursorTrader);
    plat::FreeCursors();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Cursor, ShowCounterWorksLikeTheSystemCounter) {
    // Each call returns the count after it, starting from 0. Two hides and two shows bring it back
    // to 0 for later tests.
    EXPECT_EQ(plat::ShowCursor(false), -1);
    EXPECT_EQ(plat::ShowCursor(false), -2);
    EXPECT_EQ(plat::ShowCursor(true), -1);
    EXPECT_EQ(plat::ShowCursor(true), 0);
}

TEST(Cursor, OnePixelClipCapturesTheMouseAndHoldsThePosition) {
    plat::input::ResetInputSource();
    plat::input::Device mouse(plat::input::DeviceKind::Mouse);
    mouse.SetBufferSize(16);
    mouse.Acquire();
    plat::input::SetCursorPosition(200, 150);

    // Right and bottom lie one past the pinned pixel, so this rectangle holds only (200, 150).
    plat::CursorRect pin{200, 150, 201, 151};
    plat::ClipCursor(&pin);
    EXPECT_TRUE(plat::IsCursorCaptured());
    // A position set while the cursor is captured is ignored.
    plat::input::SetCursorPosition(260, 190);
    plat::input::FeedMouseMotion(60, 40);
    int x = 0, y = 0;
    plat::input::GetCursorPosition(x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 150);
    plat::input::MouseState state;
    ASSERT_EQ(mouse.GetMouseState(state), S_OK);
    EXPECT_EQ(state.x, 60) << "motion still arrives while captured";

    plat::CursorRect area{0, 0, 640, 480}; // a larger area frees the capture
    plat::ClipCursor(&area);
    EXPECT_FALSE(plat::IsCursorCaptured());
    // Clipping to the pin again and then passing null also ends the capture.
    plat::ClipCursor(&pin);
    plat::ClipCursor(nullptr);
    EXPECT_FALSE(plat::IsCursorCaptured());
    plat::input::SetCursorPosition(10, 11);
    plat::input::GetCursorPosition(x, y);
    EXPECT_EQ(x, 10);
    plat::input::ResetInputSource();
}
