// The settings store of the game: named 32-bit and string values under one key of the current user.
//
// Every settings reader and writer goes through these functions. Each one opens the key on its own
// (reading creates it when missing); nothing is reported when the store cannot be read or written.
// Floats are stored as the 32 bits of the value through RegistrySetDword and read with
// RegistryGetFloat. A reader calls the ensure operation of a value first and its getter after it, so a
// missing value reads as its default and is stored from then on.
#pragma once

#include "platform/SettingsStore.h"

#include <cstdint>
#include <string>

// The key path. The application sets it once at start-up, before any value is read.
extern std::wstring g_RegistryKey;
// Set by every read that found its value; the ensure operations clear it before they read.
extern bool g_RegistryValueFound;

// The per-user store behind these functions (tests point it at a temporary folder).
plat::SettingsStore& RegistryStore();

void RegistrySetDword(const std::wstring& name, uint32_t value);
void RegistrySetInt(const std::wstring& name, int value);
void RegistrySetBool(const std::wstring& name, bool value);
void RegistrySetByte(const std::wstring& name, uint8_t value);
void RegistrySetString(const std::wstring& name, const std::wstring& value);

// The getters write their output also when the value is missing (0, false or an empty string).
uint32_t RegistryReadDword(const std::wstring& name);
void RegistryGetInt(const std::wstring& name, int& out);
void RegistryGetBool(const std::wstring& name, bool& out);
void RegistryGetByte(const std::wstring& name, uint8_t& out);
void RegistryGetFloat(const std::wstring& name, float& out);
std::wstring RegistryGetString(const std::wstring& name);
void RegistryGetStringValue(const std::wstring& name, std::wstring& out);

// Write the default when the value is missing.
void RegistryEnsureDword(const std::wstring& name, uint32_t defaultValue);
void RegistryEnsureInt(const std::wstring& name, int defaultValue);
void RegistryEnsureBool(const std::wstring& name, bool defaultValue);
void RegistryEnsureByte(const std::wstring& name, uint8_t defaultValue);
void RegistryEnsureString(const std::wstring& name, const std::wstring& defaultValue);

// Groups the writes of its lifetime into one write of the settings file; the settings loader and saver
// wrap their many values in one.
class CRegistryBatch {
public:
    CRegistryBatch() { RegistryStore().BeginBatch(); }
    ~CRegistryBatch() { RegistryStore().EndBatch(); }
    CRegistryBatch(const CRegistryBatch&) = delete;
    CRegistryBatch& operator=(const CRegistryBatch&) = delete;
};
