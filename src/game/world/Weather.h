// The scene's weather: for each day phase of the clock (dawn, day, evening, night) a keyframe of fog,
// sky, light colour and colour offset, blended once a frame by the clock's phase and handed to the fog
// globals, the renderer's scene light and colour offset, and the sky drawing.
#pragma once

#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <string>

// The settings of one weather particle emitter (rain, snow).
struct SWeatherParticles {
    bool enabled = false;
    float boxHeight = 20.0f, boxHalfWidth = 20.0f;
    int32_t count = 600;
    float speedMin = 2.0f, speedMax = 3.0f;
    float tiltMin = -20.0f, tiltMax = 20.0f; // degrees
    float sizeMin = 0.2f, sizeMax = 0.2f;
    int32_t drawMode = 2;
    int32_t extra = 0;
    bool operator==(const SWeatherParticles&) const = default;
};

class CWeather {
public:
    static constexpr int32_t kVersion = 11;
    static constexpr int32_t kDefaultSkyEffect = 43; // "Obloha"

    std::array<uint32_t, 4> fogColor{};
    std::array<float, 4> fogStart{}, fogEnd{};
    std::array<uint32_t, 4> skyColorA{}, skyColorB{};
    std::array<float, 4> skyFactor{};
    std::array<std::wstring, 4> skyTexture;
    int32_t skyEffect = 0;
    float skyTurnSpeed = 0.15f; // degrees per second
    std::array<uint32_t, 4> lightColor{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::array<uint32_t, 4> colorOffset{};
    std::array<int32_t, 4> skyTextureSlot{};
    uint32_t currentSkyColorA = 0, currentSkyColorB = 0;
    float currentSkyFactor = 0.0f;
    int32_t fromTexture = 0, toTexture = 0;
    float blend = 0.0f;
    std::array<float, 4> flash{};
    std::array<float, 4> effectColorOffset{};
    SWeatherParticles particlesA{false, 20, 20, 600, 2, 3, -20, 20, 0.2f, 0.2f, 2, 49};
    SWeatherParticles particlesB;

    // Reads the record; a damaged one throws plat::ReadError and leaves the weather and g_FogEnabled as
    // they were. Sky textures are taken from the texture cache once the whole record is read.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
    // Writes "00.Weather.info" of the current scene in the current version; false with no current scene
    // or when the file cannot be written.
    bool Save() const;

    void UpdateColors();
    bool DecayFlash(float step);
    bool RaiseFlash(float step);
    void AddFlash(float r, float g, float b, float a);
    void AddColorOffset(float r, float g, float b);
};

extern CWeather g_Weather;
extern int32_t g_FogEnabled; // the scene's fog switch (lowest bit)
extern uint32_t g_FogColor;  // this frame's blended fog
extern float g_FogStart, g_FogEnd;

// Reads "00.Weather.info" of the current scene into g_Weather; always true. A missing or damaged file
// changes nothing.
bool LoadWeather();

// Per channel from + trunc(t (to - from)), clamped to 0..255.
uint32_t LerpColor(uint32_t from, uint32_t to, float t);

// A sky texture name saved with the authoring folder made relative to the program's folder.
std::wstring RelativeSkyTexturePath(const std::wstring& name);

// Sets the device's fog from this frame's weather: the scene's switch, the blended colour, linear table
// and vertex fog from g_FogStart to g_FogEnd. Off in the map view.
void ApplyWeatherFog();
