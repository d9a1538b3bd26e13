#include "platform/Shell.h"

#include "platform/Events.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include "platform/SdlWindowHandle.h"

#include <SDL.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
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

namespace {

// The write end of the pipe the interruptible wait listens on; -1 outside a wait.
std::atomic<int> g_InterruptPipe{-1};
std::atomic<int> g_InterruptSignal{0};

void NoteInterruptSignal(int signal) {
    const int saved = errno;
    g_InterruptSignal.store(signal);
    const int fd = g_InterruptPipe.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
}

// Our child processes (the desktop's message box may run in one).
std::vector<pid_t> ChildProcesses() {
    std::vector<pid_t> children;
    const pid_t self = getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        FILE* f = std::fopen((entry.path() / "stat").c_str(), "r");
        if (!f) continue;
        char buffer[512] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        // pid (comm) state ppid ...: the name may hold blanks and brackets, so read after the last ')'.
        const char* close = std::strrchr(buffer, ')');
        if (!close || n == 0) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(close + 1, " %c %d", &state, &parent) == 2 && parent == self)
            children.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
    }
    return children;
}

} // namespace

bool WaitInterruptibly(const std::function<void()>& body, const std::function<void()>& abandon) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        body();
        return true;
    }
    g_InterruptSignal.store(0);
    g_InterruptPipe.store(fds[1]);
    struct sigaction mine {
    }, oldInt{}, oldTerm{};
    mine.sa_handler = NoteInterruptSignal;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGINT, &mine, &oldInt);
    sigaction(SIGTERM, &mine, &oldTerm);

    auto done = std::make_shared<std::atomic<bool>>(false);
    const int doneFd = fds[1];
    std::thread worker([body, done, doneFd] {
        body();
        done->store(true);
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = write(doneFd, &byte, 1);
    });
    int signal = 0;
    while (!done->load() && signal == 0) {
        pollfd p{fds[0], POLLIN, 0};
        poll(&p, 1, 200);
        char drain[16];
        while (read(fds[0], drain, sizeof drain) > 0) {
        }
        signal = g_InterruptSignal.load();
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    if (signal == 0 || done->load()) {
        worker.join();
        g_InterruptPipe.store(-1);
        close(fds[0]);
        close(fds[1]);
        if (signal != 0) raise(signal);
        return signal == 0;
    }
    abandon();
    // The helper may still be inside `body`; it must not write to a closed pipe, so the pipe stays open
    // for it (two descriptors, once per abandoned wait).
    g_InterruptPipe.store(-1);
    worker.detach();
    raise(signal);
    return false;
}

void ShowMessageBox(std::wstring_view caption, std::wstring_view text, MessageBoxIcon icon) {
    std::string c = WideToUtf8(caption), t = WideToUtf8(text);
    if (!NobodyToAnswer()) {
        // Everything the box reads lives as long as the helper thread that shows it, which may outlive
        // this call when a signal abandons the box.
        struct BoxState {
            std::string caption, text;
            SDL_MessageBoxButtonData ok{};
            SDL_MessageBoxData data{};
            std::atomic<int> result{-1};
        };
        auto box = std::make_shared<BoxState>();
        box->caption = c;
        box->text = t;
        box->ok.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        box->ok.buttonid = 0;
        box->ok.text = "OK";
        box->data.flags = icon == MessageBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                          : icon == MessageBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                            : SDL_MESSAGEBOX_INFORMATION;
        box->data.window = ToSdl(GetEventWindow());
        box->data.title = box->caption.c_str();
        box->data.message = box->text.c_str();
        box->data.numbuttons = 1;
        box->data.buttons = &box->ok;
        const std::vector<pid_t> before = ChildProcesses();
        const bool answered = WaitInterruptibly(
            [box] {
                int button = -1;
                box->result.store(SDL_ShowMessageBox(&box->data, &button));
            },
            [&before] {
                // The box may run in a child process of ours: close it.
                for (pid_t child : ChildProcesses())
                    if (std::find(before.begin(), before.end(), child) == before.end()) kill(child, SIGTERM);
            });
        if (!answered || box->result.load() == 0) return;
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
