// vael: no-unity (small synthesis helpers with everyday names)
#include "DemoMedia.h"

#include "game/world/SceneSettings.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/testsupport/MediaEncoders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// One sample rate serves every sound here: the WAVE header, the Vorbis encoder and the film's
// audio track all take it, so every sample index i stands for i / 22050 seconds.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

using Samples = std::vector<float>; // mono, -1 .. 1

// A small fixed noise source, so that every run writes the same files.
struct Noise {
    uint32_t state;
    // The same seed always yields the same sequence, which is what makes repeated runs write
    // identical files; the seed is multiplied before the first step.
    explicit Noise(uint32_t seed) : state(seed * 2654435761u + 1) {}
    float Next() {
        // Linear congruential step; the arithmetic wraps modulo 2^32 through unsigned overflow.
        state = state * 1664525u + 1013904223u;
        // Keeps the top 24 bits (0 .. 2^24-1), centres them and scales to [-1, 1): a shifted value
        // of 0 gives -1 and 2^24-1 gives just under 1.
        return float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
    }
};

// The length truncates, so 0.35 s gives 7717 samples rather than 7717.5.
Samples Silence(double seconds) {
    return Samples(size_t(seconds * kRate), 0.0f);
}

// A note with a few harmonics and a plucked envelope, added into `out` at `start` seconds.
void AddNote(Samples& out, double start, double seconds, double hz, float level, double decay = 3.0,
             double bright = 0.4) {
    const size_t from = size_t(start * kRate), count = size_t(seconds * kRate);
    // A 10 ms ramp (220.5 samples) at both ends of the note.
    const double attack = 0.01 * kRate;
    // A note running past the end of `out` is cut off there, never grown into.
    for (size_t i = 0; i < count && from + i < out.size(); ++i) {
        const double t = double(i) / kRate;
        // Rises over the attack, decays exponentially with `decay` per second, and falls to zero
        // over the last attack's worth of samples so the note ends without a step; i < count keeps
        // count - i positive.
        const double env =
            std::min(1.0, i / attack) * std::exp(-decay * t) * std::min(1.0, (count - i) / attack);
        const double phase = 2 * kPi * hz * t;
        const double v =
            std::sin(phase) + bright * std::sin(2 * phase) + bright * bright * std::sin(3 * phase);
        // Dividing by 1 + b + b² keeps the summed harmonics' peak at `level` (with bright 0.4 the
        // divisor is 1.56); notes add into what is already there, so overlaps can pass 1 until Pcm
        // clamps them.
        out[from + i] += float(level * env * v / (1 + bright + bright * bright));
    }
}

// A tone gliding from one pitch to another with a mix of noise, shaped by a decaying envelope.
Samples Effect(double seconds, double fromHz, double toHz, double noise, double decay, uint32_t seed,
               float level = 0.7f) {
    Samples out = Silence(seconds);
    Noise rng(seed);
    double phase = 0, low = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate, u = t / seconds;
        // Phase is accumulated sample by sample rather than computed as 2πft, so the pitch glides
        // linearly from fromHz (u 0) to toHz (u 1) without jumps in the waveform.
        phase += 2 * kPi * (fromHz + (toHz - fromHz) * u) / kRate;
        // One-pole low-pass over the noise, moving a quarter of the way to each new value.
        low += (rng.Next() - low) * 0.25; // softened noise
        // A 4 ms rise, then exponential decay.
        const double env = std::min(1.0, t / 0.004) * std::exp(-decay * t);
        // `noise` 0 gives a pure tone and 1 only the softened noise, scaled by 2.5.
        out[i] = float(level * env * ((1 - noise) * std::sin(phase) + noise * 2.5 * low));
    }
    return out;
}

// `a` is taken by value and grown to fit `b` placed `at` seconds in: a 0.15 s `a` with a 0.2 s `b`
// at 0.03 s becomes 661 + 4410 = 5071 samples.
Samples Mixed(Samples a, const Samples& b, double at = 0.0) {
    const size_t from = size_t(at * kRate);
    if (a.size() < from + b.size()) a.resize(from + b.size(), 0.0f);
    for (size_t i = 0; i < b.size(); ++i)
        a[from + i] += b[i];
    return a;
}

std::vector<int16_t> Pcm(const Samples& in) {
    std::vector<int16_t> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = int16_t(std::lround(std::clamp(in[i], -1.0f, 1.0f) * 32000.0f));
    return out;
}

void WriteFile(const stdfs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    // A directory failure is ignored here; it shows up as a failed write, which throws.
    stdfs::create_directories(path.parent_path(), ec);
    if (!plat::fs::WriteFileAtomic(plat::fs::FromNative(path.string()), bytes.data(), bytes.size()))
        throw std::runtime_error("cannot write " + path.string());
}

// RIFF WAVE, 16-bit mono PCM at 22050 Hz: what the sample loader reads.
void WriteWave(const stdfs::path& path, const Samples& sound) {
    // Builds the 44-byte header and the data by hand, byte by byte, little-endian whatever the
    // host's order.
    const std::vector<int16_t> pcm = Pcm(sound);
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(t[i]));
    };
    // Data size in bytes, two per sample: 1000 samples give 2000 bytes, a RIFF size of 2036
    // (everything after the first 8 bytes) and a 2044-byte file.
    const uint32_t data = uint32_t(pcm.size() * 2);
    b.reserve(44 + data);
    tag("RIFF");
    u32(36 + data);
    tag("WAVE");
    tag("fmt ");
    // fmt chunk: 16 bytes, format 1 (PCM), 1 channel, the rate, the byte rate (rate × 2 for 16-bit
    // mono), block align 2, 16 bits.
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(data);
    for (int16_t s : pcm)
        u16(uint16_t(s));
    WriteFile(path, b);
}

// ---- effects

struct SEffect {
    const char* name;
    Samples sound;
};

std::vector<SEffect> Effects() {
    // Notes start `step` apart and each rings 0.35 s; the buffer covers the last start plus 0.35
    // s: {660, 990} with step 0.04 gives 0.43 s.
    auto chime = [](std::initializer_list<double> notes, double step, float level, double decay) {
        Samples s = Silence(step * double(notes.size()) + 0.35);
        double at = 0;
        for (double hz : notes) {
            AddNote(s, at, 0.35, hz, level, decay, 0.2);
            at += step;
        }
        return s;
    };
    // Each name becomes the file name under Sounds/Sfx; every noisy effect has its own seed (1 to
    // 19) so no two share a noise pattern.
    return {
        {"Game_Menu_Select", Effect(0.06, 1200, 1400, 0.0, 40, 1, 0.35f)},
        {"Game_Menu_Press", chime({660, 990}, 0.04, 0.5f, 25)},
        {"Main_Menu_Select", Effect(0.08, 900, 1100, 0.1, 30, 2, 0.35f)},
        {"Main_Menu_Press", chime({523, 784, 1046}, 0.05, 0.5f, 18)},
        {"Page_Move", Effect(0.18, 2000, 600, 0.9, 18, 3, 0.5f)},
        {"Hint", chime({1319, 1976, 2637}, 0.09, 0.45f, 6)},
        {"Inventory_Opened",
         Mixed(Effect(0.15, 140, 90, 0.2, 20, 4), Effect(0.2, 3000, 1500, 1.0, 14, 5, 0.3f), 0.03)},
        {"Item_Information", chime({880, 1175}, 0.06, 0.4f, 20)},
        {"Item_Open", Effect(0.12, 300, 500, 0.5, 22, 6, 0.5f)},
        {"Item_Buy", chime({1568, 2093}, 0.07, 0.45f, 12)},
        {"Item_Sell", chime({2093, 1568}, 0.07, 0.45f, 12)},
        {"Item_Drink",
         Mixed(Effect(0.25, 400, 250, 0.6, 10, 7, 0.4f), Effect(0.2, 350, 220, 0.6, 12, 8, 0.3f), 0.2)},
        {"Item_Eat",
         Mixed(Effect(0.08, 200, 150, 0.9, 30, 9, 0.5f), Effect(0.08, 220, 160, 0.9, 30, 10, 0.5f), 0.15)},
        {"Item_Learn", chime({523, 659, 784, 1046}, 0.08, 0.4f, 8)},
        {"Put_Crystal_To_Item_OK", chime({1046, 1568, 2093}, 0.06, 0.45f, 9)},
        {"Put_Crystal_To_Item_FAIL", Effect(0.3, 220, 140, 0.3, 8, 11, 0.5f)},
        {"Alchemy_Book_Open", Effect(0.3, 2500, 800, 1.0, 9, 12, 0.45f)},
        {"Make_Alchemy_Item",
         Mixed(Effect(0.4, 300, 900, 0.7, 5, 13, 0.4f), chime({1760}, 0.1, 0.3f, 10), 0.3)},
        {"Start_Camping",
         Mixed(Effect(0.5, 120, 80, 0.8, 4, 14, 0.5f), chime({392, 523}, 0.15, 0.3f, 6), 0.1)},
        {"Melee_Damage_Critical",
         Mixed(Effect(0.2, 180, 60, 0.7, 12, 15, 0.8f), Effect(0.1, 2500, 1800, 0.4, 30, 16, 0.4f))},
        {"Step_Grass", Effect(0.09, 300, 200, 0.95, 35, 17, 0.6f)},
        {"Sword_Swing", Effect(0.25, 1800, 400, 0.95, 10, 18, 0.55f)},
        {"Death_Bandit", Effect(0.7, 330, 90, 0.25, 4, 19, 0.7f)},
    };
}

// ---- music

// One track: a chord progression held by a soft pad, with an arpeggio over it and a bass note per bar.
struct STrack {
    const char* name;
    // One bar is four beats.
    double seconds, beat;           // length and beat in seconds
    double root;                    // Hz
    // Cycled bar after bar.
    std::array<int, 4> progression; // scale degrees of the bars' chords
    bool minor;
    uint32_t seed;
};

Samples Track(const STrack& t) {
    static const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
    static const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
    const int* scale = t.minor ? kMinor : kMajor;
    auto hz = [&](int degree, int octave) {
        // Wraps the degree into the seven-step scale and carries whole octaves: in major, degree 8
        // gives step 1 one octave up (root × 2^(1 + 2/12)), and degree -1 gives step 6 one octave
        // down.
        const int d = ((degree % 7) + 7) % 7, o = octave + (degree - d) / 7;
        return t.root * std::pow(2.0, o + scale[d] / 12.0);
    };
    Samples out = Silence(t.seconds);
    Noise rng(t.seed);
    const double bar = 4 * t.beat;
    int index = 0;
    // Only whole bars are played, with a small tolerance for accumulated rounding: 14 s at beat
    // 0.5 gives 7 two-second bars, while 10 s at beat 0.3 gives 8 bars of 1.2 s and leaves the
    // last 0.4 s silent.
    for (double at = 0; at + bar <= t.seconds + 1e-9; at += bar, ++index) {
        const int chord = t.progression[size_t(index) % t.progression.size()];
        // A quiet, slowly decaying triad on degrees chord, chord + 2 and chord + 4.
        for (int voice : {0, 2, 4})
            AddNote(out, at, bar, hz(chord + voice, 0), 0.09f, 0.6, 0.1);
        // The bass is the chord's root one octave down.
        AddNote(out, at, bar, hz(chord, -1), 0.22f, 1.2, 0.3);
        // Eight half-beat steps per bar, each note lasting a full beat so neighbours overlap.
        for (int step = 0; step < 8; ++step) {
            // Maps the noise from [-1, 1) to [0, 3), picking chord tone 0, 2 or 4 one octave up.
            const int pick = int((rng.Next() + 1.0f) * 1.5f) % 3;
            AddNote(out, at + step * t.beat / 2, t.beat, hz(chord + 2 * pick, 1), 0.13f, 5.0, 0.35);
        }
    }
    // Ends softly so that a restart or the next track does not click.
    const size_t fade = size_t(0.5 * kRate);
    // Counts from the end, so the last sample is multiplied by 0 and the one 0.5 s earlier by
    // almost 1; the size check covers tracks shorter than the fade.
    for (size_t i = 0; i < fade && i < out.size(); ++i)
        out[out.size() - 1 - i] *= float(i) / float(fade);
    return out;
}

const STrack kTracks[] = {
    {"VAEL_Title", 14.0, 0.5, 196.0, {0, 5, 3, 4}, false, 1},
    {"Vael_battle_final", 10.0, 0.3, 164.8, {0, 5, 6, 4}, true, 2},
    {"town_day", 12.0, 0.45, 220.0, {0, 3, 4, 0}, false, 3},
    {"town_evening", 12.0, 0.55, 174.6, {0, 5, 1, 4}, false, 4},
    {"tannery_day", 12.0, 0.4, 246.9, {0, 4, 5, 3}, false, 5},
    {"tannery_dusk", 12.0, 0.6, 146.8, {0, 3, 5, 4}, true, 6},
    {"forest_battle", 10.0, 0.28, 130.8, {0, 6, 5, 4}, true, 7},
    {"forest_drums", 10.0, 0.32, 110.0, {0, 3, 6, 4}, true, 8},
};

// Each scene's music list and footstep sound.
struct SSceneSounds {
    const char* scene;
    std::vector<const wchar_t*> music;
    const wchar_t* footsteps;
};
// The battle scene gets an empty footstep name.
const SSceneSounds kSceneSounds[] = {
    {"ludia05 town", {L"town_day", L"town_evening"}, L"Step_Grass"},
    {"ludia07 garbiar", {L"tannery_day", L"tannery_dusk"}, L"Step_Grass"},
    {"battle01 forest", {L"forest_battle", L"forest_drums"}, L""},
};

// Compressed where the media libraries have an Ogg Vorbis encoder, plain WAVE otherwise: the game tries
// ".ogg", ".mp3" and ".wav" in turn.
void WriteTrack(const stdfs::path& folder, const char* name, const Samples& sound) {
    const std::vector<int16_t> pcm = Pcm(sound);
    // The Ogg path encodes `pcm` directly; the WAVE fallback converts `sound` again inside
    // WriteWave.
    if (plat::media::HasEncoder("libvorbis")) {
        const stdfs::path path = folder / (std::string(name) + ".ogg");
        std::error_code ec;
        stdfs::create_directories(folder, ec);
        if (!plat::media::EncodeAudioFile(plat::fs::FromNative(path.string()), "libvorbis", pcm.data(),
                                          pcm.size(), 1, kRate))
            throw std::runtime_error("cannot encode " + path.string());
        return;
    }
    WriteWave(folder / (std::string(name) + ".wav"), sound);
}

// Reads a scene's settings back, gives them their sounds and writes them again with the game's writer.
void AddSceneSounds(const stdfs::path& archived, const SSceneSounds& s) {
    // The scene's settings file must already exist in the archived tree; otherwise this throws.
    const stdfs::path path = archived / "1Scenes" / s.scene / "00.Terrain.info";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::BinaryReader reader(bytes);
    // Reading loads the stored settings into g_SceneSettings, which the next lines edit and the
    // writer then serializes.
    SerializeSceneSettings(reader);
    // Cleared first so that no entries from the stored file remain beyond this scene's list.
    g_SceneSettings.music = {};
    for (size_t i = 0; i < s.music.size(); ++i)
        g_SceneSettings.music[i] = s.music[i];
    // Every stored footstep slot gets the same sound.
    for (int i = 0; i < SSceneSettings::kStoredFootsteps; ++i)
        g_SceneSettings.footsteps[size_t(i)] = s.footsteps;
    plat::BinaryWriter writer;
    SerializeSceneSettings(writer);
    WriteFile(path, writer.Buffer());
    // Reset so that no later code sees this scene's settings in the global.
    g_SceneSettings = SSceneSettings();
}

// ---- the intro film

constexpr int kFilmWidth = 320, kFilmHeight = 240, kFilmFps = 25;
// At 25 pictures per second this makes 150 pictures.
constexpr double kFilmSeconds = 6.0;

// A dusk sky over hills with a sun rising and a band of light sweeping across from the left edge, on the
// picture from the first: every picture differs, by much wherever the band is.
std::vector<uint8_t> FilmPicture(int index) {
    const double t = double(index) / kFilmFps;
    // Three bytes per pixel in B, G, R order, rows packed without padding: 320 × 240 × 3 = 230400
    // bytes.
    std::vector<uint8_t> bgr(size_t(kFilmWidth) * kFilmHeight * 3);
    // The sun moves from (60, 170) to (260, 80); y grows downward, so it climbs.
    const double sunX = 60 + 200 * t / kFilmSeconds, sunY = 170 - 90 * t / kFilmSeconds;
    // The band moves 80 pixels per second from x 0 and wraps over width + 120, so its centre runs
    // from -60 to 380; at t 5.5 s it is back at 0.
    const double sweep = std::fmod(t * 80.0 + 60.0, kFilmWidth + 120.0) - 60.0;
    for (int y = 0; y < kFilmHeight; ++y)
        for (int x = 0; x < kFilmWidth; ++x) {
            // Each column's hill top moves slowly with t; pixels below it are ground.
            const double hill = 170 + 18 * std::sin(x / 37.0 + t * 0.3) + 8 * std::sin(x / 11.0);
            double r, g, b;
            if (y > hill) {
                r = 30, g = 45, b = 24;
            } else {
                // Sky colour blends by height relative to that column's hill top.
                const double u = y / hill;
                r = 40 + 180 * u, g = 40 + 90 * u, b = 100 - 30 * u;
                const double d = std::hypot(x - sunX, y - sunY);
                // A solid disc of radius 22 with a warm halo fading out to 60 pixels.
                if (d < 22)
                    r = 255, g = 220, b = 140;
                else if (d < 60)
                    r += (60 - d) * 2, g += (60 - d);
            }
            // A triangular glow 40 pixels to each side of the band's centre.
            const double glow = std::max(0.0, 1.0 - std::abs(x - sweep) / 40.0);
            r += 60 * glow, g += 60 * glow, b += 50 * glow;
            uint8_t* p = &bgr[(size_t(y) * kFilmWidth + x) * 3];
            p[0] = uint8_t(std::clamp(b, 0.0, 255.0));
            p[1] = uint8_t(std::clamp(g, 0.0, 255.0));
            p[2] = uint8_t(std::clamp(r, 0.0, 255.0));
        }
    return bgr;
}

// A swelling chord with a bell on every second.
Samples FilmSound() {
    Samples out = Silence(kFilmSeconds);
    // Decay 0 keeps the four notes sounding for the whole film.
    for (double hz : {130.8, 196.0, 261.6, 329.6})
        AddNote(out, 0, kFilmSeconds, hz, 0.12f, 0.0, 0.2);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        // Fades in over 1.5 s and out over the last second.
        out[i] *= float(std::min({1.0, t / 1.5, (kFilmSeconds - t) / 1.0}));
    }
    // Added after the fade so the bells keep full level: one 0.1 s after each whole second,
    // alternating 784 Hz (even seconds) and 1046.5 Hz.
    for (int second = 0; second < int(kFilmSeconds); ++second)
        AddNote(out, second + 0.1, 0.9, second % 2 ? 1046.5 : 784.0, 0.25f, 4.0, 0.3);
    return out;
}

void WriteFilm(const stdfs::path& loose) {
    // All 150 pictures, about 34.6 MB, are held in memory before encoding.
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < int(kFilmSeconds * kFilmFps); ++i)
        pictures.push_back(FilmPicture(i));
    const std::vector<int16_t> sound = Pcm(FilmSound());
    plat::media::FilmSpec spec;
    spec.width = kFilmWidth;
    spec.height = kFilmHeight;
    spec.fps = kFilmFps;
    spec.videoBitRate = 600000;
    spec.rate = kRate;
    const stdfs::path path = loose / "Movies" / "Intro.mpg";
    std::error_code ec;
    stdfs::create_directories(path.parent_path(), ec);
    if (!plat::media::EncodeFilmFile(plat::fs::FromNative(path.string()), spec, pictures, sound.data(),
                                     sound.size()))
        throw std::runtime_error("cannot encode " + path.string());
}

} // namespace

// Effects and music go to the loose tree and the film last; the scenes' settings in the archived
// tree must already be written. Any failure throws and leaves the files already written in place.
void WriteDemoMedia(const stdfs::path& archived, const stdfs::path& loose) {
    for (const SEffect& e : Effects())
        WriteWave(loose / "Sounds" / "Sfx" / (std::string(e.name) + ".wav"), e.sound);
    for (const STrack& t : kTracks)
        WriteTrack(loose / "Sounds" / "Music", t.name, Track(t));
    for (const SSceneSounds& s : kSceneSounds)
        AddSceneSounds(archived, s);
    WriteFilm(loose);
}
