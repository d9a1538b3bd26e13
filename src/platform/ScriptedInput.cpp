/*
 * Turns a script text into a list of timed actions and replays them, one frame at a time, into the
 * input devices and the message queue. Parse reads every line into an Action and keeps them in
 * file order. Each frame the caller runs DeliverCurrentFrame once and then NextFrame. A delivery
 * takes the releases deferred by the previous frame plus every leading action that is due. The
 * script keeps its own table of held keys and the last cursor position to derive repeats, system
 * keys and relative motion. One process-wide script and one screenshot handler are installed under
 * a shared mutex.
 */
#include "platform/ScriptedInput.h"

#include "platform/Events.h"
#include "platform/Input.h"
#include "platform/Text.h"
#include "platform/Timer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace plat {

enum class ActionKind {
    KeyDown,
    KeyUp,
    Text,
    MouseMove,
    MouseMotion,
    ButtonDown,
    ButtonUp,
    Wheel,
    Close,
    FocusLost,
    FocusGained,
    Screenshot
};

// One parsed line. byTime chooses whether time or frame decides when it is due. x carries the
// button number or the wheel notches as well as a position. alsoRelease makes delivery queue the
// matching up action for the next frame.
struct ScriptedInput::Action {
    bool byTime = false;
    uint64_t frame = 0;
    double time = 0.0;
    ActionKind kind = ActionKind::Close;
    uint8_t key = 0;
    bool alsoRelease = false; // key press, mouse click
    int x = 0, y = 0;         // position, motion, button, wheel notches
    std::u32string text;
    std::string path;
};

namespace {

// Guards both g_Script and g_ScreenshotHandler.
std::mutex g_ScriptMutex;
std::unique_ptr<ScriptedInput> g_Script;
ScreenshotHandler g_ScreenshotHandler;

constexpr uint8_t kLMenu = 0x38, kRMenu = 0xB8, kLControl = 0x1D, kRControl = 0x9D, kCaps = 0x3A;

// Base 10 only, so "0x10" is refused. errno is cleared first so an out-of-range value fails, and
// end must reach the terminator, so "12x" fails too.
bool ParseInteger(const std::string& s, long long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && end && *end == 0;
}

// The whole text must be a finite, non-negative number: "1.5" passes, while "-1", "inf" and "2s"
// do not.
bool ParseSeconds(const std::string& s, double& out) {
    std::wstring w = AnsiToWide(s);
    size_t end = 0;
    return ParseDoublePrefix(w, out, &end) && end == w.size() && std::isfinite(out) && out >= 0.0;
}

// Names match without regard to case ("Left" works); otherwise the text must be a number below
// input::kMouseButtons. -1 means neither.
int ParseButton(const std::string& s) {
    std::wstring w = ToLower(AnsiToWide(s));
    if (w == L"left") return 0;
    if (w == L"right") return 1;
    if (w == L"middle") return 2;
    long long n = 0;
    if (ParseInteger(s, n) && n >= 0 && n < input::kMouseButtons) return static_cast<int>(n);
    return -1;
}

// The quoted text of a "text" line, with its escapes.
bool ParseQuoted(std::string_view rest, std::u32string& out, std::string& error) {
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
        ++i;
    if (i >= rest.size() || rest[i] != '"') {
        error = "text needs a quoted string";
        return false;
    }
    // Escapes are resolved into raw bytes first, and the UTF-8 is decoded only at the closing
    // quote. So "a\"b" gives a, a quote and b.
    std::string bytes;
    for (++i; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '"') {
            // After the closing quote only blanks and a stray carriage return may follow.
            for (++i; i < rest.size(); ++i)
                if (rest[i] != ' ' && rest[i] != '\t' && rest[i] != '\r') {
                    error = "unexpected text after the closing quote";
                    return false;
                }
            for (wchar_t w : Utf8ToWide(bytes))
                out.push_back(static_cast<char32_t>(w));
            return true;
        }
        // A backslash as the very last character has nothing to escape and is kept as it is; the
        // line then fails on the missing closing quote.
        if (c == '\\' && i + 1 < rest.size()) {
            char n = rest[++i];
            switch (n) {
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'b':
                bytes += '\b';
                break;
            case 'e':
                bytes += '\x1b';
                break;
            case '"':
                bytes += '"';
                break;
            case '\\':
                bytes += '\\';
                break;
            default:
                error = std::string("unknown escape \\") + n;
                return false;
            }
            continue;
        }
        bytes += c;
    }
    error = "missing closing quote";
    return false;
}

bool ParseLine(const std::string& line, ScriptedInput::Action& a, std::string& error) {
    // Reads the due part ("frame 12" or "time 1.5") first, then the command. "frame" needs a whole
    // number of at least 0, and "time" needs non-negative seconds.
    std::istringstream in(line);
    std::string when, at, word;
    in >> when >> at;
    if (when == "frame") {
        long long n = 0;
        if (!ParseInteger(at, n) || n < 0) {
            error = "bad frame number \"" + at + "\"";
            return false;
        }
        a.frame = static_cast<uint64_t>(n);
    } else if (when == "time") {
        if (!ParseSeconds(at, a.time)) {
            error = "bad time \"" + at + "\"";
            return false;
        }
        a.byTime = true;
    } else {
        error = "a line starts with \"frame N\" or \"time T\"";
        return false;
    }

    std::vector<std::string> words;
    std::string command;
    in >> command;
    // rest is the raw text after the command; tellg gives -1 when the command ended the line,
    // hence the empty case. "text" parses rest itself so its spaces survive, and every other
    // command uses rest split into words.
    std::streampos restStart = in.tellg();
    std::string rest = restStart == std::streampos(-1) ? "" : line.substr(static_cast<size_t>(restStart));
    for (std::istringstream r(rest); r >> word;)
        words.push_back(word);
    // need demands an exact count, so "close now" fails because close takes no argument.
    auto need = [&](size_t n) {
        if (words.size() == n) return true;
        error = "\"" + command + "\" takes " + std::to_string(n) + " argument(s)";
        return false;
    };

    if (command == "key") {
        if (!need(2)) return false;
        // KeyFromName gives 0 for a name it does not know, and 0 is taken as the error.
        a.key = input::KeyFromName(words[1]);
        if (a.key == 0) {
            error = "unknown key \"" + words[1] + "\"";
            return false;
        }
        // words[0] is the direction and words[1] the key; press becomes a KeyDown whose up half
        // delivery queues for the next frame.
        if (words[0] == "down")
            a.kind = ActionKind::KeyDown;
        else if (words[0] == "up")
            a.kind = ActionKind::KeyUp;
        else if (words[0] == "press")
            a.kind = ActionKind::KeyDown, a.alsoRelease = true;
        else {
            error = "key takes down, up or press";
            return false;
        }
        return true;
    }
    if (command == "text") {
        a.kind = ActionKind::Text;
        return ParseQuoted(rest, a.text, error);
    }
    if (command == "mouse") {
        if (words.empty()) {
            error = "mouse takes move, motion, down, up or click";
            return false;
        }
        std::string verb = words[0];
        words.erase(words.begin());
        if (verb == "move" || verb == "motion") {
            long long x = 0, y = 0;
            // Coordinates are capped at a million either way, so the casts to int below cannot
            // overflow.
            if (words.size() != 2 || !ParseInteger(words[0], x) || !ParseInteger(words[1], y) ||
                std::llabs(x) > 1000000 || std::llabs(y) > 1000000) {
                error = "mouse " + verb + " takes two whole numbers";
                return false;
            }
            a.kind = verb == "move" ? ActionKind::MouseMove : ActionKind::MouseMotion;
            a.x = static_cast<int>(x);
            a.y = static_cast<int>(y);
            return true;
        }
        if (verb == "down" || verb == "up" || verb == "click") {
            // The assignment inside the test stores the button number in x. A click becomes a
            // ButtonDown with alsoRelease set.
            if (words.size() != 1 || (a.x = ParseButton(words[0])) < 0) {
                error = "mouse " + verb + " takes left, right, middle or a button number 0 to 7";
                return false;
            }
            a.kind = verb == "up" ? ActionKind::ButtonUp : ActionKind::ButtonDown;
            a.alsoRelease = verb == "click";
            return true;
        }
        error = "mouse takes move, motion, down, up or click";
        return false;
    }
    if (command == "wheel") {
        long long n = 0;
        if (!need(1)) return false;
        // The cap of 10000 notches keeps notches times input::kWheelNotch small at delivery.
        if (!ParseInteger(words[0], n) || std::llabs(n) > 10000) {
            error = "wheel takes a whole number of notches";
            return false;
        }
        a.kind = ActionKind::Wheel;
        a.x = static_cast<int>(n);
        return true;
    }
    if (command == "close") {
        a.kind = ActionKind::Close;
        return need(0);
    }
    if (command == "focus") {
        if (!need(1)) return false;
        if (words[0] == "lost")
            a.kind = ActionKind::FocusLost;
        else if (words[0] == "gained")
            a.kind = ActionKind::FocusGained;
        else {
            error = "focus takes lost or gained";
            return false;
        }
        return true;
    }
    if (command == "screenshot") {
        if (!need(1)) return false;
        a.kind = ActionKind::Screenshot;
        a.path = words[0];
        return true;
    }
    // An empty command means the line held only its due part.
    error = command.empty() ? "missing event" : "unknown event \"" + command + "\"";
    return false;
}

// Builds key messages from the script's own held-key table. keysDown already holds this key's new
// state, so a down of LMENU itself counts as Alt held and posts SysKeyDown.
void PostKey(uint8_t code, bool down, bool repeat, const bool (&keysDown)[256]) {
    Message m;
    m.repeat = down && repeat;
    m.virtualKey = input::VirtualKeyFromKey(code);
    m.keyCode = code;
    bool alt = keysDown[kLMenu] || keysDown[kRMenu], ctrl = keysDown[kLControl] || keysDown[kRControl];
    // A key is a system key while Alt is held without Ctrl, or when its virtual key is one of the
    // two values tested here.
    bool sys = (alt && !ctrl) || m.virtualKey == 0x12 || m.virtualKey == 0x79;
    m.type = down ? (sys ? MessageType::SysKeyDown : MessageType::KeyDown)
                  : (sys ? MessageType::SysKeyUp : MessageType::KeyUp);
    PostMessage(m);
    // Only non-system downs post a character, and only for the few key codes below, each turned
    // into a control character. Other keys post none, so typed text comes from "text" lines.
    if (!down || sys) return;
    char32_t c = 0;
    switch (code) {
    case 0x0E:
        c = 8;
        break;
    case 0x0F:
        c = 9;
        break;
    case 0x1C:
    case 0x9C:
        c = 13;
        break;
    case 0x01:
        c = 27;
        break;
    default:
        break;
    }
    if (c) PostMessage(Message{.type = MessageType::Char, .character = c});
}


} // namespace

// Zero, negative and NaN frame times all compare false against 0 and select the real clock.
ScriptedInput::ScriptedInput(double fixedFrameTime) : fixed_(fixedFrameTime > 0.0 ? fixedFrameTime : 0.0) {}

bool ScriptedInput::Parse(std::string_view text, std::string* error) {
    std::vector<std::shared_ptr<Action>> actions;
    size_t lineNumber = 0, pos = 0;
    // The <= test lets a last line without a newline be read; an empty text becomes one empty
    // line, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNumber;
        // Load opens files in binary mode, so Windows line ends arrive here and lose their CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        auto a = std::make_shared<Action>();
        std::string why;
        if (!ParseLine(line.substr(first), *a, why)) {
            // Line numbers count every line, blank and comment ones included, so they match the
            // file.
            if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        }
        actions.push_back(std::move(a));
    }
    // The parsed lines replace the old ones only after every line parsed. The new script restarts
    // at its first line and drops pending releases, while frame_, the held keys and the last
    // cursor position carry on.
    actions_ = std::move(actions);
    next_ = 0;
    deferred_.clear();
    return true;
}

bool ScriptedInput::Load(const std::string& nativePath, std::string* error) {
    std::ifstream file(nativePath, std::ios::binary);
    if (!file) {
        if (error) *error = "cannot open the input script \"" + nativePath + "\"";
        return false;
    }
    std::stringstream content;
    content << file.rdbuf();
    std::string why;
    if (!Parse(content.str(), &why)) {
        if (error) *error = nativePath + ", " + why;
        return false;
    }
    return true;
}

double ScriptedInput::ScriptTime() {
    // With a fixed frame time the clock is exact: at 0.02 s per frame, frame 50 is at 1.0 s, so
    // "time 1" is due at frame 50 and not before.
    if (fixed_ > 0.0) return fixed_ * static_cast<double>(frame_);
    // Otherwise the clock starts at the first call, which is the first delivery.
    if (!clockStarted_) {
        clockStarted_ = true;
        clockStart_ = MonotonicSeconds();
    }
    return MonotonicSeconds() - clockStart_;
}

bool ScriptedInput::Finished() const {
    // A press or click that still owes its release keeps the script unfinished.
    return next_ >= actions_.size() && deferred_.empty();
}

void ScriptedInput::NextFrame() {
    ++frame_;
    delivered_ = false;
}

void ScriptedInput::DeliverCurrentFrame() {
    delivered_ = true;
    double now = ScriptTime();
    // The releases owed from the last delivery go first, ahead of this frame's lines. The
    // moved-from vector is cleared, so releases pushed during this loop wait for the next frame.
    std::vector<std::shared_ptr<Action>> due = std::move(deferred_);
    deferred_.clear();
    while (next_ < actions_.size()) {
        const Action& a = *actions_[next_];
        // Lines stay in file order: the first line not yet due stops the scan and holds back later
        // lines, even ones that are due.
        if (a.byTime ? a.time > now : a.frame > frame_) break;
        due.push_back(actions_[next_++]);
    }

    for (const auto& ap : due) {
        const Action& a = *ap;
        switch (a.kind) {
        case ActionKind::KeyDown:
        case ActionKind::KeyUp: {
            bool down = a.kind == ActionKind::KeyDown;
            // Caps Lock flips only on a fresh down, never on a repeated down or an up.
            if (down && a.key == kCaps && !keysDown_[kCaps]) input::SetCapsLock(!input::IsCapsLockOn());
            // The devices report no auto-repeat: a second down of a held key is a repeat message only.
            bool repeat = keysDown_[a.key] == down;
            // repeat is also true for an up of a key that is not held. The device is then not fed,
            // but the KeyUp message is still posted, and PostKey clears its repeat flag.
            if (!repeat) input::FeedKey(a.key, down);
            keysDown_[a.key] = down;
            PostKey(a.key, down, repeat, keysDown_);
            if (a.alsoRelease) {
                auto up = std::make_shared<Action>(a);
                up->kind = ActionKind::KeyUp;
                up->alsoRelease = false;
                deferred_.push_back(up);
            }
            break;
        }
        case ActionKind::Text:
            for (char32_t c : a.text)
                PostMessage(Message{.type = MessageType::Char, .character = c});
            break;
        case ActionKind::MouseMove:
        case ActionKind::MouseMotion: {
            // A move gives motion relative to the last scripted move, starting from (0, 0): after
            // "mouse move 100 50", "mouse move 110 40" feeds (10, -10). A motion feeds its numbers
            // as they are and leaves the remembered position alone.
            int dx = a.kind == ActionKind::MouseMove ? a.x - lastX_ : a.x;
            int dy = a.kind == ActionKind::MouseMove ? a.y - lastY_ : a.y;
            if (a.kind == ActionKind::MouseMove) {
                lastX_ = a.x;
                lastY_ = a.y;
                input::SetCursorPosition(a.x, a.y);
            }
            input::FeedMouseMotion(dx, dy);
            Message m{.type = MessageType::MouseMove};
            // The message carries the position that input reports back, not the scripted numbers.
            input::GetCursorPosition(m.x, m.y);
            PostMessage(m);
            break;
        }
        case ActionKind::ButtonDown:
        case ActionKind::ButtonUp: {
            bool down = a.kind == ActionKind::ButtonDown;
            input::FeedMouseButton(a.x, down);
            Message m{.type = ButtonMessage(a.x, down), .button = a.x};
            input::GetCursorPosition(m.x, m.y);
            PostMessage(m);
            if (a.alsoRelease) {
                auto up = std::make_shared<Action>(a);
                up->kind = ActionKind::ButtonUp;
                up->alsoRelease = false;
                deferred_.push_back(up);
            }
            break;
        }
        case ActionKind::Wheel: {
            int delta = a.x * input::kWheelNotch;
            input::FeedMouseWheel(delta);
            Message m{.type = MessageType::MouseWheel, .wheelDelta = delta};
            input::GetCursorPosition(m.x, m.y);
            PostMessage(m);
            break;
        }
        case ActionKind::Close:
            PostMessage(Message{.type = MessageType::Close});
            break;
        case ActionKind::FocusLost:
        case ActionKind::FocusGained: {
            bool active = a.kind == ActionKind::FocusGained;
            // Losing focus forgets the held keys without posting ups or feeding the devices, so
            // the next down of any key counts as fresh rather than as a repeat.
            if (!active) std::fill(std::begin(keysDown_), std::end(keysDown_), false);
            input::SetForeground(active);
            PostMessage(Message{.type = MessageType::Activate, .active = active});
            break;
        }
        case ActionKind::Screenshot: {
            // The handler is copied under the lock and called outside it. A handler that calls
            // SetScreenshotHandler therefore does not deadlock on the non-recursive mutex. A
            // missing or failing handler only prints a note, and the script goes on.
            ScreenshotHandler handler;
            {
                std::lock_guard lock(g_ScriptMutex);
                handler = g_ScreenshotHandler;
            }
            if (!handler || !handler(a.path))
                std::fprintf(stderr, "input script: screenshot \"%s\" was not saved\n", a.path.c_str());
            break;
        }
        }
    }
}

void InstallInputScript(std::unique_ptr<ScriptedInput> script) {
    std::lock_guard lock(g_ScriptMutex);
    // Replacing the script destroys the one installed before.
    g_Script = std::move(script);
}

void RemoveInputScript() {
    std::lock_guard lock(g_ScriptMutex);
    g_Script.reset();
}

ScriptedInput* ActiveInputScript() {
    std::lock_guard lock(g_ScriptMutex);
    return g_Script.get();
}

bool InstallInputScriptFromEnvironment(std::string* error) {
    const char* path = std::getenv("VAEL_INPUT_SCRIPT");
    // An unset or empty variable means no script: success with nothing installed. A load failure
    // leaves any installed script in place.
    if (!path || !*path) return true;
    auto script = std::make_unique<ScriptedInput>(FixedFrameTimeFromEnvironment());
    if (!script->Load(path, error)) return false;
    InstallInputScript(std::move(script));
    return true;
}

void SetScreenshotHandler(ScreenshotHandler handler) {
    std::lock_guard lock(g_ScriptMutex);
    g_ScreenshotHandler = std::move(handler);
}

} // namespace plat
