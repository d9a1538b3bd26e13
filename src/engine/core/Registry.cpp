/*
 * Reads and writes named 32-bit and string settings through one per-user store under the key in
 * g_RegistryKey. Every read opens or creates the key first and sets g_RegistryValueFound when the
 * value exists; a missing value returns 0 or an empty string and leaves the flag alone. The ensure
 * functions clear the flag, read, and write the default only when the flag stayed clear, so
 * callers ensure a value before reading it. Narrow kinds and floats all travel as 32-bit values.
 */
#include "engine/core/Registry.h"

#include <cstring>

// Every read and write addresses this key; changing it redirects all later calls.
std::wstring g_RegistryKey = L"Software\\Microsoft\\Screensavers\\VorsklundV1";
// Only reads set it and only the ensure functions clear it.
bool g_RegistryValueFound = false;

plat::SettingsStore& RegistryStore() {
    // A function-local static, built on the first call and shared by every function here.
    static plat::SettingsStore store;
    return store;
}

namespace {

// Reads go into a zeroed 4-byte buffer; a value that does not fit counts as missing. The key is
// created first, as opening it for reading does.
uint32_t ReadDwordValue(const std::wstring& name) {
    plat::SettingsStore& store = RegistryStore();
    // Creating the key before the query means a read can make the key exist even when the value
    // does not.
    store.CreateKey(g_RegistryKey);
    uint32_t value = 0;
    if (store.QueryDword(g_RegistryKey, name, value)) {
        g_RegistryValueFound = true;
        return value;
    }
    // A missing value gives 0 without touching the found flag.
    return 0;
}

std::wstring ReadStringValue(const std::wstring& name) {
    plat::SettingsStore& store = RegistryStore();
    store.CreateKey(g_RegistryKey);
    std::wstring value;
    if (store.QueryString(g_RegistryKey, name, value)) {
        g_RegistryValueFound = true;
        return value;
    }
    return {};
}

} // namespace

void RegistrySetDword(const std::wstring& name, uint32_t value) {
    RegistryStore().SetDword(g_RegistryKey, name, value);
}
void RegistrySetInt(const std::wstring& name, int value) {
    // Stored as its bits: -1 becomes 0xFFFFFFFF and reads back as -1 through RegistryGetInt.
    RegistrySetDword(name, static_cast<uint32_t>(value));
}
void RegistrySetBool(const std::wstring& name, bool value) {
    RegistrySetDword(name, value ? 1u : 0u);
}
void RegistrySetByte(const std::wstring& name, uint8_t value) {
    RegistrySetDword(name, value);
}
void RegistrySetString(const std::wstring& name, const std::wstring& value) {
    RegistryStore().SetString(g_RegistryKey, name, value);
}

uint32_t RegistryReadDword(const std::wstring& name) {
    return ReadDwordValue(name);
}
void RegistryGetInt(const std::wstring& name, int& out) {
    out = static_cast<int>(ReadDwordValue(name));
}
void RegistryGetBool(const std::wstring& name, bool& out) {
    out = ReadDwordValue(name) != 0;
}
void RegistryGetByte(const std::wstring& name, uint8_t& out) {
    // Only the low byte survives: a stored 300 reads as 44.
    out = static_cast<uint8_t>(ReadDwordValue(name));
}
void RegistryGetFloat(const std::wstring& name, float& out) {
    const uint32_t bits = ReadDwordValue(name);
    // The stored bits are taken as the float's bits; a missing value gives 0 bits, which is 0.0f.
    std::memcpy(&out, &bits, sizeof out);
}
std::wstring RegistryGetString(const std::wstring& name) {
    return ReadStringValue(name);
}
void RegistryGetStringValue(const std::wstring& name, std::wstring& out) {
    out = ReadStringValue(name);
}

// The 32-bit kinds test presence by reading the value as a bool, the string kind as a string.
void RegistryEnsureDword(const std::wstring& name, uint32_t defaultValue) {
    g_RegistryValueFound = false;
    bool present = false;
    // The value read is discarded; the call only serves to set the found flag.
    RegistryGetBool(name, present);
    if (!g_RegistryValueFound) RegistrySetDword(name, defaultValue);
}
void RegistryEnsureInt(const std::wstring& name, int defaultValue) {
    g_RegistryValueFound = false;
    bool present = false;
    RegistryGetBool(name, present);
    if (!g_RegistryValueFound) RegistrySetInt(name, defaultValue);
}
void RegistryEnsureBool(const std::wstring& name, bool defaultValue) {
    g_RegistryValueFound = false;
    bool present = false;
    RegistryGetBool(name, present);
    if (!g_RegistryValueFound) RegistrySetBool(name, defaultValue);
}
void RegistryEnsureByte(const std::wstring& name, uint8_t defaultValue) {
    g_RegistryValueFound = false;
    bool present = false;
    RegistryGetBool(name, present);
    if (!g_RegistryValueFound) RegistrySetByte(name, defaultValue);
}
void RegistryEnsureString(const std::wstring& name, const std::wstring& defaultValue) {
    g_RegistryValueFound = false;
    // The returned string is discarded; only the found flag matters.
    RegistryGetString(name);
    if (!g_RegistryValueFound) RegistrySetString(name, defaultValue);
}
