#include "DemoEffects.h"

#include "engine/effects/RohozkaTemp.h"
#include "platform/Fs.h"

#include <stdexcept>

namespace {

CRohozkaTrack* DemoTrack(CRohozka& node, int32_t type, float start, float end) {
    CRohozkaTrack* t = node.AddTrack(type);
    t->start = start;
    t->end = end;
    t->period = end > start ? end - start : 1.0f;
    return t;
}

void DemoVector(CRohozkaTrack& t, SVec3 from, SVec3 to) {
    for (int i = 0; i < 3; ++i) {
        t.values[size_t(i)] = from[i];
        t.values[size_t(i + 3)] = to[i];
    }
}

// Sparkles rising from the well: quads on a small spinning sphere's vertices and a burst of particles.
void DemoWellSparkle(CRohozka& root) {
    root.name = L"Well sparkle";
    CRohozka* ring = root.AddChild();
    ring->name = L"ring";
    ring->primitive = 1; // sphere
    ring->drawMesh = false;
    DemoVector(*DemoTrack(*ring, TrackMove, 0, 2), {0, 0.5f, 0}, {0, 2.0f, 0});
    DemoVector(*DemoTrack(*ring, TrackScale, 0, 0), {0.6f, 0.6f, 0.6f}, {0.6f, 0.6f, 0.6f});
    DemoVector(*DemoTrack(*ring, TrackRotation, 0, 2), {0, 0, 0}, {0, 360, 0});
    CRohozkaTrack* quads = DemoTrack(*ring, TrackQuads, 0, 2);
    quads->intA = 0;
    quads->intB = 3;
    quads->values[0] = 0.1f; // frame time
    quads->values[1] = 0.08f;
    quads->bytes[3] = 6;
    CRohozkaTrack* fade = DemoTrack(*ring, TrackAlpha, 0, 2);
    fade->intA = 255;
    fade->intB = 0;
    fade->intC = 1;
    CRohozkaTrack* burst = DemoTrack(*ring, TrackCiarocky, 0.2f, 0.6f);
    burst->intA = 12;
    burst->values[1] = 30.0f;   // pitch up to 30 degrees
    burst->values[2] = 0.3f;    // jitter
    burst->values[3] = -180.0f; // roll all round
    burst->values[4] = 180.0f;
    burst->values[6] = 1.0f; // speed
    burst->values[7] = 2.0f;
    burst->values[8] = 2.5f; // travel
    burst->ranges[0] = 0.05f;
    burst->ranges[1] = 0.1f;
    burst->ranges[2] = 0.05f;
    burst->ranges[3] = 0.1f;
    burst->bytes[3] = 200;
    burst->bytes[4] = 1;
}

// The sword's hand effect: the blade glows and carries a few sprite quads.
void DemoSwordGlow(CRohozka& root) {
    root.name = L"Sword glow";
    CRohozka* blade = root.AddChild();
    blade->name = L"blade";
    blade->meshSource = MeshSourceOwner;
    blade->drawMesh = false;
    CRohozkaTrack* glow = DemoTrack(*blade, TrackGlow, 0, 1);
    glow->repeatMode = 2;
    glow->values[0] = 0.2f;
    glow->values[3] = 0.8f;
    CRohozkaTrack* quads = DemoTrack(*blade, TrackQuads, 0, 1);
    quads->values[1] = 0.04f;
    quads->bytes[3] = 8;
    quads->intC = 160;
}

// The fade the script function RunFadeToBlack starts: two seconds to black.
void DemoFadeToBlack(CRohozka& root) {
    root.name = L"Fade to black";
    CRohozka* light = root.AddChild();
    light->meshSource = MeshSourceNone;
    CRohozkaTrack* fade = DemoTrack(*light, TrackSceneLight, 0, 2);
    fade->values[0] = 0.0f;
    fade->values[3] = 1.0f;
    fade->intC = int32_t(0xFF000000u);
}

// A small flash that stands in for the battle's effects until they are authored.
void DemoBattlePlaceholder(CRohozka& root, int index) {
    root.name = L"Battle " + std::to_wstring(index);
    CRohozka* flash = root.AddChild();
    flash->primitive = 1;
    DemoVector(*DemoTrack(*flash, TrackMove, 0, 0), {0, 1, 0}, {0, 1, 0});
    DemoVector(*DemoTrack(*flash, TrackScale, 0, 0.8f), {0.2f, 0.2f, 0.2f}, {0.6f, 0.6f, 0.6f});
    CRohozkaTrack* fade = DemoTrack(*flash, TrackAlpha, 0, 0.8f);
    fade->intA = 255;
    fade->intB = 0;
    CRohozkaTrack* color = DemoTrack(*flash, TrackColor, 0, 0);
    color->intB = int32_t(index == 34 ? 0xFF88CCFFu : 0xFFFFCC66u);
}

// The marker a click on the ground leaves where the hero is sent: a flat magenta disc on the ground (the
// demo's cylinder primitive) that shrinks away within a second.
void DemoClickMarker(CRohozka& root) {
    root.name = L"Click marker";
    CRohozka* flash = root.AddChild();
    flash->primitive = 2; // cylinder
    DemoVector(*DemoTrack(*flash, TrackMove, 0, 0), {0, 0.05f, 0}, {0, 0.05f, 0});
    DemoVector(*DemoTrack(*flash, TrackScale, 0, 1.0f), {0.5f, 0.08f, 0.5f}, {0.1f, 0.04f, 0.1f});
    CRohozkaTrack* fade = DemoTrack(*flash, TrackAlpha, 0, 1.0f);
    fade->intA = 255;
    fade->intB = 0;
    CRohozkaTrack* color = DemoTrack(*flash, TrackColor, 0, 0);
    color->intB = int32_t(0xFFFF30FFu);
}

} // namespace

void WriteDemoEffects(const std::filesystem::path& root) {
    for (CRohozka& t : g_EffectTemplates)
        t.Reset();
    DemoWellSparkle(g_EffectTemplates[kDemoWellSparkle]);
    DemoSwordGlow(g_EffectTemplates[kDemoSwordGlow]);
    DemoFadeToBlack(g_EffectTemplates[63]);
    DemoClickMarker(g_EffectTemplates[kDemoClickMarker]);
    for (int index : {23, 28, 34, 64, 171})
        DemoBattlePlaceholder(g_EffectTemplates[size_t(index)], index);
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    const bool written = SaveEffectTemplates(plat::fs::FromNative((root / "all_rohozky2.rohozky2").string()));
    for (CRohozka& t : g_EffectTemplates)
        t.Reset();
    if (!written) throw std::runtime_error("cannot write all_rohozky2.rohozky2");
}
