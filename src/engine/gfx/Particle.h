// Particle definitions: recorded particle animations (".2par" files), one track per particle holding its
// position and one integer value for every frame of its life. The scene emitters replay them. Every file
// of the particle folder is loaded once at start-up into a table of 200 slots and found by name.
//
// File layout (little-endian): version (at least 2), two header values, the track count, then each track:
// first frame, end frame (exclusive) and end - first keys of three floats x, y, z and one int32 value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SParticleKey {
    float x = 0, y = 0, z = 0;
};

struct SParticleTrack {
    int32_t firstFrame = 0;
    int32_t endFrame = 0; // exclusive
    // end - first + 1 entries each; the last one is never filled.
    std::vector<SParticleKey> keys;
    std::vector<int32_t> values;
};

class CParticleDef {
public:
    // `file` is relative to the particle folder.
    bool Load(const std::wstring& file);
    void Free();
    bool GetKey(int32_t track, int32_t frame, float pos[3], int32_t& value) const;
    int32_t GetMaxRowLength() const;

    std::wstring name; // the file name without folder and extension
    std::wstring path;
    int32_t header1 = 0;
    int32_t header2 = 0;
    int32_t trackCount = 0;
    std::vector<SParticleTrack> tracks;
};

inline constexpr int kMaxParticleDefs = 200;
extern std::array<CParticleDef*, kMaxParticleDefs> g_ParticleDefs;

// The particle folder: the data root's "particles\".
std::wstring ParticleFolder();
// Shows a status line on the loading screen while a definition loads; set by the game, empty in tests.
extern void (*g_pfnLoadingStatus)(const std::wstring& status);

void LoadParticleLibrary();
CParticleDef* FindParticleDef(const std::wstring& name);
void FreeParticleLibrary();

// Writes a definition in the file layout (tools and tests make their files with it).
std::vector<uint8_t> EncodeParticleDef(int32_t version, int32_t header1, int32_t header2,
                                       const std::vector<SParticleTrack>& tracks);
