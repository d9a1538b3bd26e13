// The global flags: what the story remembers. Scripts set and read flags by a group name and a flag name
// (matched without regard to case); each flag holds an int, a float and a text at once, and setting one
// of them leaves the other two as they were. The table has a fixed 512 entries for the whole game and is
// saved with the save game.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace plat {
class BinaryReader;
class BinaryWriter;
} // namespace plat

struct SGlobalFlag {
    std::wstring group; // upper case
    std::wstring name;  // upper case
    int32_t intValue = 0;
    float floatValue = 0.0f;
    std::wstring textValue;
    int32_t used = 0; // 1 while the entry holds a flag
};

class CGlobalFlags {
public:
    static constexpr int kFlagCount = 512;
    static constexpr int32_t kSaveVersion = 1;

    CGlobalFlags() = default;
    virtual ~CGlobalFlags() = default;

    // Index of the used entry with that group and name, -1.
    int Find(const std::wstring& group, const std::wstring& name) const;
    // Index of the first free entry; -1 (logged) when all are used.
    int FindFree() const;

    void SetInt(const std::wstring& group, const std::wstring& name, int32_t value);
    void SetFloat(const std::wstring& group, const std::wstring& name, float value);
    void SetString(const std::wstring& group, const std::wstring& name, const std::wstring& text);
    // The int value becomes the game clock's hour stamp.
    void SetTime(const std::wstring& group, const std::wstring& name);

    // 0, 0.0 or an empty text for a flag that does not exist.
    int32_t GetInt(const std::wstring& group, const std::wstring& name) const;
    float GetFloat(const std::wstring& group, const std::wstring& name) const;
    std::wstring GetString(const std::wstring& group, const std::wstring& name) const;
    int32_t GetTime(const std::wstring& group, const std::wstring& name) const { return GetInt(group, name); }

    void Remove(const std::wstring& group, const std::wstring& name);

    // Start-up and new game: every entry free, with empty names and zero values, so that nothing of an
    // earlier game shows through a flag of the next one.
    void Clear();
    void Reset() { Clear(); }
    void Update() {}
    void Done() {}

    // The save-game section: version, count (512) and one record per entry in table order.
    void Serialize(plat::BinaryWriter& ar) const;
    // Replaces the table from a save; entries the save has no record for are cleared. A damaged section
    // is refused whole (false, logged) and the table stays as it was.
    bool Serialize(plat::BinaryReader& ar);

    const SGlobalFlag& Entry(int index) const { return flags_[size_t(index)]; }

private:
    // The entry to set: the existing flag, else a free entry made into it; null when the table is full.
    SGlobalFlag* EntryForSet(const std::wstring& group, const std::wstring& name);

    std::array<SGlobalFlag, kFlagCount> flags_{};
};

extern CGlobalFlags& g_GlobalFlags;

// SetTime's hour stamp comes from the game clock's hook (g_pfnGameHourStamp, GameTime.h).

// The script functions of the flags (registered by RegisterScriptHostFunctions).
void ScriptSetFlagInteger(int32_t thread);
void ScriptSetFlagFloat(int32_t thread);
void ScriptSetFlagString(int32_t thread);
void ScriptSetFlagTime(int32_t thread);
void ScriptGetFlagInteger(int32_t thread);
void ScriptGetFlagFloat(int32_t thread);
void ScriptGetFlagString(int32_t thread);
void ScriptGetFlagTime(int32_t thread);
