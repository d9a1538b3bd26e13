// Message boxes and opening a file or web address with the desktop's opener.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class MessageBoxIcon { Information, Warning, Error };

// A modal box with an OK button, which Return and Escape also press. Where nobody can answer it (scripted
// runs with VAEL_INPUT_SCRIPT, no display, or the offscreen and dummy video drivers) the text goes to the
// standard error stream instead. SIGINT and SIGTERM still reach the program while the box is up: the box
// closes and the signal then has its usual effect (the game quits in order).
void ShowMessageBox(std::wstring_view caption, std::wstring_view text,
                    MessageBoxIcon icon = MessageBoxIcon::Information);

// Runs `body` on a helper thread while the calling thread waits for it. When SIGINT or SIGTERM arrives
// first, the wait ends: `abandon` runs (it must make `body` finish or leave it running harmlessly), the
// signal is raised again for the handler that was installed before, and the result is false. True when
// `body` finished. Signals sent while `body` runs are not lost.
bool WaitInterruptibly(const std::function<void()>& body, const std::function<void()>& abandon);

// Opens a file (a program path: "\" separators, any case) or a web address (scheme "http", "https" or
// "mailto") with "xdg-open". The target is passed as one argument, never through a shell. True when the
// opener was started; it runs on its own and is not waited for.
bool OpenWithDesktop(std::wstring_view target);

// The argument vector OpenWithDesktop starts, without starting it (empty when the target is refused:
// empty, or holding a control character).
std::vector<std::string> DesktopOpenCommand(std::wstring_view target);

// Starts a program found on PATH with the given arguments (argv[0] is the program), without a shell and
// without waiting; the child is reaped in the background. The process id, or -1.
int SpawnDetached(const std::vector<std::string>& argv);

} // namespace plat
