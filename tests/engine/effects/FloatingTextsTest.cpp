/*
 * Checks a list of floating numbers drawn above positions in the world. A text is added only once
 * a font is set; damage, heal and number texts get their sign and colour from the call used. Each
 * Update ages every record: it swells in place for 0.25 s, then rises while alpha falls from 512,
 * and is removed at 5 s. Update also draws the texts on the recording device, so the fixture
 * clears the list after each test.
 */
#include "engine/effects/FloatingTexts.h"

#include "engine/core/TextTable.h"
#include "engine/gfx/GfxFixture.h"

using namespace gfxtest;

namespace {

class FloatingTextsTest : public GfxTest {
protected:
    CFloatingTexts list;
    plat::font::FontPtr font;
    void SetUp() override {
        GfxTest::SetUp();
        g_matView = g_matProj = MatrixIdentity();
    }
    void TearDown() override {
        list.Clear();
        GfxTest::TearDown();
    }
};

TEST_F(FloatingTextsTest, DamageAndHealTextsAndTheirColours) {
    list.AddDamage(15, {0, 0, 0}, false);
    EXPECT_TRUE(list.Records().empty()); // no font yet: nothing is added

    plat::font::FontDesc d;
    d.face = L"DejaVu Sans";
    d.height = 16;
    font = plat::font::CreateFont(d);
    ASSERT_TRUE(font);
    list.font = &font;
    // Damage 0 becomes GameText(52) in green, and damage with the true flag is tinted 0xFFFFFF22
    // instead of white.
    list.AddDamage(0, {1, 2, 3}, false);
    list.AddDamage(15, {0, 0, 0}, false);
    list.AddDamage(7, {0, 0, 0}, true);
    list.AddNumber(5, {0, 0, 0}, 0xFF22FF22u);
    const auto& r = list.Records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].string, GameText(52));
    EXPECT_EQ(r[0].color, 0xFF22FF22u);
    EXPECT_EQ(r[0].position.z, 3.0f);
    EXPECT_EQ(r[1].string, L"-15");
    EXPECT_EQ(r[1].color, 0xFFFFFFFFu);
    EXPECT_EQ(r[2].string, L"-7");
    EXPECT_EQ(r[2].color, 0xFFFFFF22u);
    EXPECT_EQ(r[3].string, L"+5");
    ASSERT_NE(r[1].text, nullptr);
    EXPECT_GT(r[1].text->textWidth, 0.0f);
}

TEST_F(FloatingTextsTest, SwellsInPlaceThenRisesFadesAndGoesAfterFiveSeconds) {
    // Added directly, with no text object and a colour whose alpha byte is 0.
    list.AddRecord(nullptr, L"-1", {0, 0, 0}, 0x00123456u);
    g_FrameTime = 0.05f;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list.Records()[0].position.y, 0.0f); // swelling in place
        list.Update();
    }
    const SFloatingText& t = list.Records()[0];
    EXPECT_FLOAT_EQ(t.scale, 1.0f); // full size at 0.25 s
    // At full scale 1 the drawn size is 2/3.
    EXPECT_FLOAT_EQ(t.DrawSize(), 0.6666667f);
    // Alpha 512 minus 240 x 0.25 s is 452, which is held at 255 in the drawn colour.
    EXPECT_EQ(t.DrawColor(), 0xFF123456u); // alpha 452 is drawn as 255
    const float y = t.position.y;
    list.Update();
    EXPECT_GT(t.position.y, y); // now rising
    EXPECT_GT(t.velocity.y, 1.0f);
    // Alpha falls 240 a second from 512.
    EXPECT_NEAR(t.alpha, 512 - 240 * 0.3, 2);
    for (int i = 0; i < 93; ++i)
        list.Update();
    // 99 frames of 0.05 s is 4.95 s: the record is still there, but alpha is already 0 and the
    // drawn colour's alpha byte is 0 too.
    ASSERT_EQ(list.Records().size(), 1u); // 4.95 s
    EXPECT_EQ(list.Records()[0].alpha, 0);
    EXPECT_EQ(list.Records()[0].DrawColor(), 0x00123456u);
    list.Update();
    // The 100th frame reaches 5 s and removes the record.
    EXPECT_TRUE(list.Records().empty());
}

TEST_F(FloatingTextsTest, APausedWorldFreezesTheTexts) {
    list.AddRecord(nullptr, L"+3", {0, 0, 0}, 0);
    g_FrameTime = 0.0f;
    for (int i = 0; i < 10; ++i)
        list.Update();
    // With zero frame time nothing advances: scale stays at its start of 0.01, alpha at 512 and
    // age at 0.
    EXPECT_FLOAT_EQ(list.Records()[0].scale, 0.01f);
    EXPECT_EQ(list.Records()[0].alpha, 512);
    EXPECT_EQ(list.Records()[0].age, 0.0f);
}

TEST_F(FloatingTextsTest, DrawsEachTextAboveItsPosition) {
    plat::font::FontDesc d;
    d.face = L"DejaVu Sans";
    d.height = 16;
    font = plat::font::CreateFont(d);
    ASSERT_TRUE(font);
    list.font = &font;
    list.AddDamage(3, {5, 1, -2}, false);
    dev->ClearRecording();
    g_FrameTime = 0.01f;
    list.Update();
    ASSERT_FALSE(dev->Draws().empty());
    const DrawRecord& dr = dev->Draws().back();
    float y = 0;
    for (uint32_t v = 0; v < dr.VertexCount(); ++v)
        y += dr.VertexFloat(v, declusage::Position, 0, 1);
    // The text's vertices average 1 + kLift in y, so they sit kLift above the damage position's y
    // of 1.
    EXPECT_NEAR(y / float(dr.VertexCount()), 1.0f + CFloatingTexts::kLift, 1e-4f);
    EXPECT_EQ(dr.VertexColor(0), 0xFFFFFFFFu);
}

} // namespace
