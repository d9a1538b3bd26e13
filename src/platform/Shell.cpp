#include "platform/Shell.h"

#include "platform/Events.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include "platform/SdlWindowHandle.h"

#include <SDL.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace plat {

namespace {

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

bool NobodyToAnswer() {
    if (EnvSet("VAEL_INPUT_SCRIPT")) return true;
    const char* driver =
        SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
    return !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY");
}

bool IsWebAddress(std::wstring_view target) {
    return StartsWithNoCase(target, L"http://") || StartsWithNoCase(target, L"https://") ||
           StartsWithNoCase(target, L"mailto:");
}

} // namespace

void ShowMessageBox(std::wstring_view caption, std::wstring_view text, MessageBoxIcon icon) {
    std::string c = WideToUtf8(caption), t = WideToUtf8(text);
    if (!NobodyToAnswer()) {
        uint32_t flags = icon == MessageBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                         : icon == MessageBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                           : SDL_MESSAGEBOX_INFORMATION;
        if (SDL_ShowSimpleMessageBox(flags, c.c_str(), t.c_str(), ToSdl(GetEventWindow())) == 0) return;
    }
    std::fprintf(stderr, "[%s] %s\n", c.c_str(), t.c_str());
}

std::vector<std::string> DesktopOpenCommand(std::wstring_view target) {
    if (target.empty()) return {};
    for (wchar_t ch : target)
        if (ch < 0x20 || ch == 0x7F) return {};
    std::string argument;
    if (IsWebAddress(target)) {
        argument = WideToUtf8(target);
    } else {
        // A file: resolve the program path on disk and make it absolute, so that the opener never takes
        // it for an option or an address.
        std::error_code ec;
        std::filesystem::path path = std::filesystem::absolute(fs::ToNative(target), ec);
        if (ec) return {};
        argument = path.lexically_normal().string();
    }
    return {"xdg-open", argument};
}

int SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    // Reap the child whenever it ends, so that no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

bool OpenWithDesktop(std::wstring_view target) {
    std::vector<std::string> argv = DesktopOpenCommand(target);
    return !argv.empty() && SpawnDetached(argv) > 0;
}

} // namespace plat
