/*
 * Emulates buffered and immediate keyboard and mouse devices fed by the event pump, and translates
 * between SDL scancodes, one-byte key codes, key names and virtual keys. The key tables are built
 * once from kKeys and kAliases and only read afterwards. Each Device registers a DeviceState in
 * the System singleton under its address. The Feed functions update the immediate state of visible
 * devices and append to the buffers of acquired ones; the Get functions read and drain them under
 * the same lock. Losing the foreground unacquires foreground-only devices and reports this once to
 * each that was acquired. Event is an auto-reset signal a device sets when data arrives.
 */
#include "platform/Input.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace plat::input {

// ---- Key codes ----

namespace {

// Every named key with its SDL scancode and the virtual-key code that key messages report. The Japanese,
// Brazilian and PC-98 keys that SDL has no scancode of their own for use otherwise unused international
// and language scancodes, so that each code still has exactly one key.
constexpr KeyCode kKeys[] = {
    {0x01, "ESCAPE", SDL_SCANCODE_ESCAPE, 0x1B},
    {0x02, "1", SDL_SCANCODE_1, '1'},
    {0x03, "2", SDL_SCANCODE_2, '2'},
    {0x04, "3", SDL_SCANCODE_3, '3'},
    {0x05, "4", SDL_SCANCODE_4, '4'},
    {0x06, "5", SDL_SCANCODE_5, '5'},
    {0x07, "6", SDL_SCANCODE_6, '6'},
    {0x08, "7", SDL_SCANCODE_7, '7'},
    {0x09, "8", SDL_SCANCODE_8, '8'},
    {0x0A, "9", SDL_SCANCODE_9, '9'},
    {0x0B, "0", SDL_SCANCODE_0, '0'},
    {0x0C, "MINUS", SDL_SCANCODE_MINUS, 0xBD},
    {0x0D, "EQUALS", SDL_SCANCODE_EQUALS, 0xBB},
    {0x0E, "BACK", SDL_SCANCODE_BACKSPACE, 0x08},
    {0x0F, "TAB", SDL_SCANCODE_TAB, 0x09},
    {0x10, "Q", SDL_SCANCODE_Q, 'Q'},
    {0x11, "W", SDL_SCANCODE_W, 'W'},
    {0x12, "E", SDL_SCANCODE_E, 'E'},
    {0x13, "R", SDL_SCANCODE_R, 'R'},
    {0x14, "T", SDL_SCANCODE_T, 'T'},
    {0x15, "Y", SDL_SCANCODE_Y, 'Y'},
    {0x16, "U", SDL_SCANCODE_U, 'U'},
    {0x17, "I", SDL_SCANCODE_I, 'I'},
    {0x18, "O", SDL_SCANCODE_O, 'O'},
    {0x19, "P", SDL_SCANCODE_P, 'P'},
    {0x1A, "LBRACKET", SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {0x1B, "RBRACKET", SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {0x1C, "RETURN", SDL_SCANCODE_RETURN, 0x0D},
    {0x1D, "LCONTROL", SDL_SCANCODE_LCTRL, 0x11},
    {0x1E, "A", SDL_SCANCODE_A, 'A'},
    {0x1F, "S", SDL_SCANCODE_S, 'S'},
    {0x20, "D", SDL_SCANCODE_D, 'D'},
    {0x21, "F", SDL_SCANCODE_F, 'F'},
    {0x22, "G", SDL_SCANCODE_G, 'G'},
    {0x23, "H", SDL_SCANCODE_H, 'H'},
    {0x24, "J", SDL_SCANCODE_J, 'J'},
    {0x25, "K", SDL_SCANCODE_K, 'K'},
    {0x26, "L", SDL_SCANCODE_L, 'L'},
    {0x27, "SEMICOLON", SDL_SCANCODE_SEMICOLON, 0xBA},
    {0x28, "APOSTROPHE", SDL_SCANCODE_APOSTROPHE, 0xDE},
    {0x29, "GRAVE", SDL_SCANCODE_GRAVE, 0xC0},
    {0x2A, "LSHIFT", SDL_SCANCODE_LSHIFT, 0x10},
    {0x2B, "BACKSLASH", SDL_SCANCODE_BACKSLASH, 0xDC},
    {0x2C, "Z", SDL_SCANCODE_Z, 'Z'},
    {0x2D, "X", SDL_SCANCODE_X, 'X'},
    {0x2E, "C", SDL_SCANCODE_C, 'C'},
    {0x2F, "V", SDL_SCANCODE_V, 'V'},
    {0x30, "B", SDL_SCANCODE_B, 'B'},
    {0x31, "N", SDL_SCANCODE_N, 'N'},
    {0x32, "M", SDL_SCANCODE_M, 'M'},
    {0x33, "COMMA", SDL_SCANCODE_COMMA, 0xBC},
    {0x34, "PERIOD", SDL_SCANCODE_PERIOD, 0xBE},
    {0x35, "SLASH", SDL_SCANCODE_SLASH, 0xBF},
    {0x36, "RSHIFT", SDL_SCANCODE_RSHIFT, 0x10},
    {0x37, "MULTIPLY", SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {0x38, "LMENU", SDL_SCANCODE_LALT, 0x12},
    {0x39, "SPACE", SDL_SCANCODE_SPACE, 0x20},
    {0x3A, "CAPS", SDL_SCANCODE_CAPSLOCK, 0x14},
    {0x3B, "F1", SDL_SCANCODE_F1, 0x70},
    {0x3C, "F2", SDL_SCANCODE_F2, 0x71},
    {0x3D, "F3", SDL_SCANCODE_F3, 0x72},
    {0x3E, "F4", SDL_SCANCODE_F4, 0x73},
    {0x3F, "F5", SDL_SCANCODE_F5, 0x74},
    {0x40, "F6", SDL_SCANCODE_F6, 0x75},
    {0x41, "F7", SDL_SCANCODE_F7, 0x76},
    {0x42, "F8", SDL_SCANCODE_F8, 0x77},
    {0x43, "F9", SDL_SCANCODE_F9, 0x78},
    {0x44, "F10", SDL_SCANCODE_F10, 0x79},
    {0x45, "NUMLOCK", SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {0x46, "SCROLL", SDL_SCANCODE_SCROLLLOCK, 0x91},
    {0x47, "NUMPAD7", SDL_SCANCODE_KP_7, 0x67},
    {0x48, "NUMPAD8", SDL_SCANCODE_KP_8, 0x68},
    {0x49, "NUMPAD9", SDL_SCANCODE_KP_9, 0x69},
    {0x4A, "SUBTRACT", SDL_SCANCODE_KP_MINUS, 0x6D},
    {0x4B, "NUMPAD4", SDL_SCANCODE_KP_4, 0x64},
    {0x4C, "NUMPAD5", SDL_SCANCODE_KP_5, 0x65},
    {0x4D, "NUMPAD6", SDL_SCANCODE_KP_6, 0x66},
    {0x4E, "ADD", SDL_SCANCODE_KP_PLUS, 0x6B},
    {0x4F, "NUMPAD1", SDL_SCANCODE_KP_1, 0x61},
    {0x50, "NUMPAD2", SDL_SCANCODE_KP_2, 0x62},
    {0x51, "NUMPAD3", SDL_SCANCODE_KP_3, 0x63},
    {0x52, "NUMPAD0", SDL_SCANCODE_KP_0, 0x60},
    {0x53, "DECIMAL", SDL_SCANCODE_KP_PERIOD, 0x6E},
    {0x56, "OEM_102", SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
    {0x57, "F11", SDL_SCANCODE_F11, 0x7A},
    {0x58, "F12", SDL_SCANCODE_F12, 0x7B},
    {0x64, "F13", SDL_SCANCODE_F13, 0x7C},
    {0x65, "F14", SDL_SCANCODE_F14, 0x7D},
    {0x66, "F15", SDL_SCANCODE_F15, 0x7E},
    {0x70, "KANA", SDL_SCANCODE_INTERNATIONAL2, 0x15},
    {0x73, "ABNT_C1", SDL_SCANCODE_INTERNATIONAL1, 0xC1},
    {0x79, "CONVERT", SDL_SCANCODE_INTERNATIONAL4, 0x1C},
    {0x7B, "NOCONVERT", SDL_SCANCODE_INTERNATIONAL5, 0x1D},
    {0x7D, "YEN", SDL_SCANCODE_INTERNATIONAL3, 0xDC},
    {0x7E, "ABNT_C2", SDL_SCANCODE_INTERNATIONAL6, 0xC2},
    {0x8D, "NUMPADEQUALS", SDL_SCANCODE_KP_EQUALS, 0x92},
    {0x90, "PREVTRACK", SDL_SCANCODE_AUDIOPREV, 0xB1},
    {0x91, "AT", SDL_SCANCODE_INTERNATIONAL7, 0},
    {0x92, "COLON", SDL_SCANCODE_INTERNATIONAL8, 0},
    {0x93, "UNDERLINE", SDL_SCANCODE_INTERNATIONAL9, 0},
    {0x94, "KANJI", SDL_SCANCODE_LANG2, 0x19},
    {0x95, "STOP", SDL_SCANCODE_STOP, 0},
    {0x96, "AX", SDL_SCANCODE_LANG5, 0},
    {0x97, "UNLABELED", SDL_SCANCODE_LANG6, 0},
    {0x99, "NEXTTRACK", SDL_SCANCODE_AUDIONEXT, 0xB0},
    {0x9C, "NUMPADENTER", SDL_SCANCODE_KP_ENTER, 0x0D},
    {0x9D, "RCONTROL", SDL_SCANCODE_RCTRL, 0x11},
    {0xA0, "MUTE", SDL_SCANCODE_AUDIOMUTE, 0xAD},
    {0xA1, "CALCULATOR", SDL_SCANCODE_CALCULATOR, 0xB7},
    {0xA2, "PLAYPAUSE", SDL_SCANCODE_AUDIOPLAY, 0xB3},
    {0xA4, "MEDIASTOP", SDL_SCANCODE_AUDIOSTOP, 0xB2},
    {0xAE, "VOLUMEDOWN", SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {0xB0, "VOLUMEUP", SDL_SCANCODE_VOLUMEUP, 0xAF},
    {0xB2, "WEBHOME", SDL_SCANCODE_AC_HOME, 0xAC},
    {0xB3, "NUMPADCOMMA", SDL_SCANCODE_KP_COMMA, 0x6C},
    {0xB5, "DIVIDE", SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {0xB7, "SYSRQ", SDL_SCANCODE_PRINTSCREEN, 0x2C},
    {0xB8, "RMENU", SDL_SCANCODE_RALT, 0x12},
    {0xC5, "PAUSE", SDL_SCANCODE_PAUSE, 0x13},
    {0xC7, "HOME", SDL_SCANCODE_HOME, 0x24},
    {0xC8, "UP", SDL_SCANCODE_UP, 0x26},
    {0xC9, "PRIOR", SDL_SCANCODE_PAGEUP, 0x21},
    {0xCB, "LEFT", SDL_SCANCODE_LEFT, 0x25},
    {0xCD, "RIGHT", SDL_SCANCODE_RIGHT, 0x27},
    {0xCF, "END", SDL_SCANCODE_END, 0x23},
    {0xD0, "DOWN", SDL_SCANCODE_DOWN, 0x28},
    {0xD1, "NEXT", SDL_SCANCODE_PAGEDOWN, 0x22},
    {0xD2, "INSERT", SDL_SCANCODE_INSERT, 0x2D},
    {0xD3, "DELETE", SDL_SCANCODE_DELETE, 0x2E},
    {0xDB, "LWIN", SDL_SCANCODE_LGUI, 0x5B},
    {0xDC, "RWIN", SDL_SCANCODE_RGUI, 0x5C},
    {0xDD, "APPS", SDL_SCANCODE_APPLICATION, 0x5D},
    {0xDE, "POWER", SDL_SCANCODE_POWER, 0},
    {0xDF, "SLEEP", SDL_SCANCODE_SLEEP, 0x5F},
    {0xE3, "WAKE", SDL_SCANCODE_APP2, 0},
    {0xE5, "WEBSEARCH", SDL_SCANCODE_AC_SEARCH, 0xAA},
    {0xE6, "WEBFAVORITES", SDL_SCANCODE_AC_BOOKMARKS, 0xAB},
    {0xE7, "WEBREFRESH", SDL_SCANCODE_AC_REFRESH, 0xA8},
    {0xE8, "WEBSTOP", SDL_SCANCODE_AC_STOP, 0xA9},
    {0xE9, "WEBFORWARD", SDL_SCANCODE_AC_FORWARD, 0xA7},
    {0xEA, "WEBBACK", SDL_SCANCODE_AC_BACK, 0xA6},
    {0xEB, "MYCOMPUTER", SDL_SCANCODE_COMPUTER, 0xB6},
    {0xEC, "MAIL", SDL_SCANCODE_MAIL, 0xB4},
    {0xED, "MEDIASELECT", SDL_SCANCODE_MEDIASELECT, 0xB5},
};

// Further scancodes that name the same keys on some keyboards.
constexpr std::pair<int, uint8_t> kAliases[] = {
    {SDL_SCANCODE_NONUSHASH, 0x2B}, // the key left of Return on ISO keyboards
    {SDL_SCANCODE_RETURN2, 0x1C},   {SDL_SCANCODE_KP_EQUALSAS400, 0x8D},
    {SDL_SCANCODE_SYSREQ, 0xB7}, // Alt+Print Screen
    {SDL_SCANCODE_MENU, 0xDD},      {SDL_SCANCODE_MUTE, 0xA0},
};

// Unlisted slots stay 0 or null, which every lookup below treats as no key.
struct Tables {
    std::array<uint8_t, SDL_NUM_SCANCODES> fromScancode{};
    std::array<int, 256> toScancode{};
    std::array<const KeyCode*, 256> byCode{};
    Tables() {
        // Aliases go in first so that a kKeys entry for the same scancode wins.
        for (const auto& [scancode, code] : kAliases)
            fromScancode[scancode] = code;
        for (const KeyCode& k : kKeys) {
            fromScancode[k.scancode] = k.code;
            toScancode[k.code] = k.scancode;
            byCode[k.code] = &k;
        }
    }
};

const Tables& GetTables() {
    // Built on first use; C++ runs the construction once even if threads race to it.
    static const Tables tables;
    return tables;
}

} // namespace

// In table order, which ascends by key code.
std::span<const KeyCode> KeyTable() {
    return kKeys;
}

uint8_t KeyFromScancode(int scancode) {
    // Scancode 0, out-of-range values and scancodes without an entry all give 0, meaning no key.
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    return GetTables().fromScancode[scancode];
}

int ScancodeFromKey(uint8_t code) {
    // Every byte is a valid index; codes without an entry give scancode 0.
    return GetTables().toScancode[code];
}

// An empty string, never null, for unnamed codes.
const char* KeyName(uint8_t code) {
    const KeyCode* k = GetTables().byCode[code];
    return k ? k->name : "";
}

// Accepts a hex code such as "0x1C" (28), or a table name in any ASCII case such as "numpad7";
// anything else gives 0.
uint8_t KeyFromName(std::string_view name) {
    // "0x" alone is too short for this branch and then matches no name.
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        unsigned value = 0;
        for (char c : name.substr(2)) {
            int digit = (c >= '0' && c <= '9')   ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
            if (digit < 0) return 0;
            value = value * 16 + static_cast<unsigned>(digit);
            // Checked per digit so that long input cannot overflow: "0x100" reaches 256 and gives
            // 0, while "0x001C" still gives 28.
            if (value > 0xFF) return 0;
        }
        return static_cast<uint8_t>(value);
    }
    for (const KeyCode& k : kKeys) {
        std::string_view kn = k.name;
        if (kn.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < kn.size() && same; ++i) {
            char a = name[i];
            // Only the input is folded; table names are already upper case.
            if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
            same = a == kn[i];
        }
        if (same) return k.code;
    }
    return 0;
}

uint8_t VirtualKeyFromKey(uint8_t code) {
    const KeyCode* k = GetTables().byCode[code];
    return k ? k->virtualKey : 0;
}

// ---- Event ----

void Event::Set() {
    {
        // Several Sets before one Wait count as one signal.
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    // One waiter wakes and clears the signal, so any other keeps waiting.
    cond_.notify_one();
}

void Event::Wait() {
    std::unique_lock lock(mutex_);
    // The predicate absorbs spurious wakeups and returns at once for a Set made before the wait.
    cond_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
}

bool Event::WaitFor(double seconds) {
    std::unique_lock lock(mutex_);
    // On timeout the signal is left unset and false is returned; success consumes the signal.
    if (!cond_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return signalled_; }))
        return false;
    signalled_ = false;
    return true;
}

// ---- Devices ----

struct DeviceState {
    // By default the device is non-exclusive and stops receiving at focus loss.
    uint32_t coop = kCoopNonExclusive | kCoopForeground;
    // 0 means no buffering: events only change immediate state and never notify.
    uint32_t bufferSize = 0;
    // Not owned; signalled after each stored or merged event.
    Event* notify = nullptr;
    bool acquired = false;
    // Set when focus loss took the device while it was acquired; the next data or state call
    // reports it once.
    bool lost = false;
    // Marks an event dropped on a full buffer; GetDeviceData reports and clears it.
    bool overflow = false;
    std::deque<DeviceData> buffer;
    // Immediate state.
    uint8_t keys[256] = {};
    // Motion and wheel add up until GetMouseState reads and zeroes them; buttons hold 0x80 while
    // down.
    MouseState mouse;
};

// One lock guards every device, the cursor and the foreground: the mouse reader thread reads while the
// pump feeds.
struct System {
    std::mutex mutex;
    // Entries are added and removed by Device's constructor and destructor; other calls reach
    // theirs with operator[].
    std::unordered_map<const Device*, DeviceState> devices;
    // Advances on every queued input, whether or not any device stores it, so events of all
    // devices share one order.
    uint32_t sequence = 0;
    int cursorX = 0, cursorY = 0;
    // While set, SetCursorPosition is ignored.
    bool cursorHeld = false;
    // Starts true so that devices can be acquired before any focus event.
    bool foreground = true;
    bool capsLock = false;

    static System& Get() {
        // Never destroyed: devices may be released from static destructors in any order.
        static System* system = new System;
        return *system;
    }

    static bool Background(const DeviceState& d) { return (d.coop & kCoopBackground) != 0; }

    void Queue(DeviceKind kind, uint32_t offset, uint32_t data, bool isAxis) {
        // Millisecond timestamps cut to 32 bits wrap after about 49.7 days, so only differences
        // between them mean anything.
        uint32_t now = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
        ++sequence;
        for (auto& [device, d] : devices) {
            // Only acquired devices of the kind receive the event, and foreground-only ones only
            // while in the foreground.
            if (device->Kind() != kind || !d.acquired) continue;
            if (!foreground && !Background(d)) continue;
            if (d.buffer.size() < d.bufferSize) {
                d.buffer.push_back({offset, data, now, sequence});
            } else if (d.bufferSize > 0) {
                // Full: the event is lost, as a device loses it. Motion is added into the newest queued
                // motion of the same axis instead, so that the summed motion stays exact.
                auto it = std::find_if(d.buffer.rbegin(), d.buffer.rend(),
                                       [&](const DeviceData& e) { return e.offset == offset; });
                // In a full buffer whose newest X entry holds 5, an arriving dx of -3 turns that
                // entry into 2, with no overflow. A button change, or motion whose axis has no
                // queued entry, sets overflow instead.
                if (isAxis && it != d.buffer.rend())
                    it->data =
                        static_cast<uint32_t>(static_cast<int32_t>(it->data) + static_cast<int32_t>(data));
                else
                    d.overflow = true;
            } else {
                // Unbuffered devices store nothing and get no notification.
                continue;
            }
            if (d.notify) d.notify->Set();
        }
    }

    // Foreground-only devices are unacquired, marked lost if they were acquired, and emptied, so
    // no key or button stays down while input no longer reaches them.
    void LoseForeground() {
        for (auto& [device, d] : devices) {
            if (Background(d)) continue;
            if (d.acquired) d.lost = true;
            d.acquired = false;
            d.buffer.clear();
            d.overflow = false;
            std::memset(d.keys, 0, sizeof d.keys);
            d.mouse = {};
        }
    }
};

// The device starts unacquired with no buffer.
Device::Device(DeviceKind kind) : kind_(kind) {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    s.devices[this] = DeviceState{};
}

Device::~Device() {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    s.devices.erase(this);
}

HRESULT Device::SetCooperativeLevel(uint32_t flags) {
    bool exclusive = (flags & kCoopExclusive) != 0, nonExclusive = (flags & kCoopNonExclusive) != 0;
    bool foreground = (flags & kCoopForeground) != 0, background = (flags & kCoopBackground) != 0;
    // Exactly one of each pair must be set: exclusive with non-exclusive, or foreground with
    // background, gives E_INVALIDARG, as does setting neither of a pair. Exclusive with background
    // is refused as unsupported.
    if (exclusive == nonExclusive || foreground == background) return E_INVALIDARG;
    if (exclusive && background) return DIERR_UNSUPPORTED;
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    // Stored as given, also on an acquired device, whose acquisition stays.
    s.devices[this].coop = flags;
    return S_OK;
}

HRESULT Device::SetBufferSize(uint32_t events) {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    DeviceState& d = s.devices[this];
    d.bufferSize = events;
    // Shrinking drops the newest events and keeps the oldest; 0 empties the buffer.
    while (d.buffer.size() > events)
        d.buffer.pop_back();
    return S_OK;
}

HRESULT Device::SetEventNotification(Event* event) {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    // Null stops notification; the Event is used but not owned, so it must outlive this setting.
    s.devices[this].notify = event;
    return S_OK;
}

HRESULT Device::Acquire() {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    DeviceState& d = s.devices[this];
    // When already acquired, returns S_FALSE and changes nothing.
    if (d.acquired) return S_FALSE;
    // A foreground-only device cannot be acquired while the program is in the background.
    if (!s.foreground && !System::Background(d)) return E_ACCESSDENIED;
    d.acquired = true;
    // Acquiring drops a lost report not yet read.
    d.lost = false;
    return S_OK;
}

HRESULT Device::Unacquire() {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    DeviceState& d = s.devices[this];
    if (!d.acquired) return S_FALSE;
    d.acquired = false;
    // Pending events and overflow are dropped; immediate keys and mouse state stay.
    d.buffer.clear();
    d.overflow = false;
    return S_OK;
}

bool Device::IsAcquired() const {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    auto it = s.devices.find(this);
    // Uses find rather than operator[], so asking creates no entry.
    return it != s.devices.end() && it->second.acquired;
}

HRESULT Device::GetDeviceData(DeviceData* out, uint32_t* count) {
    // *count gives the room in out on entry and holds the number written on return; 0 with a null
    // out is allowed and reads nothing.
    if (!count || (*count > 0 && !out)) return E_INVALIDARG;
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    DeviceState& d = s.devices[this];
    // Lost is checked before not-acquired and is reported once; the device is then unacquired, so
    // later calls give DIERR_NOTACQUIRED until Acquire.
    if (d.lost) {
        d.lost = false;
        *count = 0;
        return DIERR_INPUTLOST;
    }
    if (!d.acquired) {
        *count = 0;
        return DIERR_NOTACQUIRED;
    }
    // Room for 10 with 3 queued writes 3; room for 2 writes 2 and leaves the third queued.
    uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(d.buffer.size()));
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = d.buffer.front();
        d.buffer.pop_front();
    }
    *count = n;
    // Overflow is reported together with the events read and is cleared by reporting it.
    if (d.overflow) {
        d.overflow = false;
        return DI_BUFFEROVERFLOW;
    }
    return S_OK;
}

HRESULT Device::GetKeyboardState(uint8_t (&keys)[256]) {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    DeviceState& d = s.devices[this];
    if (kind_ != DeviceKind::Keyboard) return E_INVALIDARG;
    if (d.lost) {
        d.lost = false;
        return DIERR_INPUTLOST;
    }
    if (!d.acquired) return DIERR_NOTACQUIRED;
    // 0x80 marks keys that are down, 0 the rest.
    std::memcpy(keys, d.keys, sizeof keys);
    return S_OK;
}

HRESULT Device::GetMouseState(MouseState& state) {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    DeviceState& d = s.devices[this];
    if (kind_ != DeviceKind::Mouse) return E_INVALIDARG;
    if (d.lost) {
        d.lost = false;
        return DIERR_INPUTLOST;
    }
    if (!d.acquired) return DIERR_NOTACQUIRED;
    // Motion and wheel come as sums since the last call and are then zeroed, so each movement is
    // reported once; buttons stay as they are.
    state = d.mouse;
    d.mouse.x = d.mouse.y = d.mouse.wheel = 0;
    return S_OK;
}

// ---- Feeding ----

namespace {

// Immediate state follows the input only where the device would see it.
template <class F> void ForVisible(System& s, DeviceKind kind, F f) {
    // The same gate as System::Queue, applied to immediate state whatever the buffer size.
    for (auto& [device, d] : s.devices)
        if (device->Kind() == kind && d.acquired && (s.foreground || System::Background(d))) f(d);
}

} // namespace

void FeedKey(uint8_t code, bool down) {
    // 0 is what KeyFromScancode gives for unmapped keys; such keys are ignored.
    if (code == 0) return;
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    // Immediate state and the buffered event change under one lock, so readers never see one
    // without the other.
    ForVisible(s, DeviceKind::Keyboard, [&](DeviceState& d) { d.keys[code] = down ? 0x80 : 0; });
    s.Queue(DeviceKind::Keyboard, code, down ? kDataDown : 0, false);
}

void FeedMouseMotion(int32_t dx, int32_t dy) {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    ForVisible(s, DeviceKind::Mouse, [&](DeviceState& d) {
        d.mouse.x += dx;
        d.mouse.y += dy;
    });
    // Each axis is its own event with its own sequence number. Zero axes are skipped, and a
    // negative delta travels as its two's complement.
    if (dx) s.Queue(DeviceKind::Mouse, kMouseOffsetX, static_cast<uint32_t>(dx), true);
    if (dy) s.Queue(DeviceKind::Mouse, kMouseOffsetY, static_cast<uint32_t>(dy), true);
}

void FeedMouseWheel(int32_t delta) {
    if (delta == 0) return;
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    ForVisible(s, DeviceKind::Mouse, [&](DeviceState& d) { d.mouse.wheel += delta; });
    s.Queue(DeviceKind::Mouse, kMouseOffsetWheel, static_cast<uint32_t>(delta), true);
}

void FeedMouseButton(int button, bool down) {
    // Out-of-range indices, such as OnEvent's -1, are ignored.
    if (button < 0 || button >= kMouseButtons) return;
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    ForVisible(s, DeviceKind::Mouse, [&](DeviceState& d) { d.mouse.buttons[button] = down ? 0x80 : 0; });
    // Each button has its own offset: the first button's offset plus its index.
    s.Queue(DeviceKind::Mouse, kMouseOffsetButton0 + static_cast<uint32_t>(button), down ? kDataDown : 0,
            false);
}

void SetCursorPosition(int x, int y) {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    if (s.cursorHeld) return;
    s.cursorX = x;
    s.cursorY = y;
}

void GetCursorPosition(int& x, int& y) {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    x = s.cursorX;
    y = s.cursorY;
}

// Holding keeps the stored position; after release the next SetCursorPosition moves it.
void HoldCursorPosition(bool hold) {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    s.cursorHeld = hold;
}

bool IsCursorPositionHeld() {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    return s.cursorHeld;
}

void SetForeground(bool foreground) {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    // Only the change to the background clears devices; regaining the foreground reacquires
    // nothing.
    if (s.foreground && !foreground) s.LoseForeground();
    s.foreground = foreground;
}

bool HasForeground() {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    return s.foreground;
}

void SetCapsLock(bool on) {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    s.capsLock = on;
}

bool IsCapsLockOn() {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    return s.capsLock;
}

// Returns to the starting state: foreground, cursor at 0,0 and not held, Caps Lock off, and every
// device emptied and not lost. Acquisition, cooperative level, buffer size and notification stay.
void ResetInputSource() {
    System& s = System::Get();
    std::lock_guard lock(s.mutex);
    s.foreground = true;
    s.cursorX = s.cursorY = 0;
    s.cursorHeld = false;
    s.capsLock = false;
    for (auto& [device, d] : s.devices) {
        d.buffer.clear();
        d.overflow = false;
        d.lost = false;
        std::memset(d.keys, 0, sizeof d.keys);
        d.mouse = {};
    }
}

} // namespace plat::input
