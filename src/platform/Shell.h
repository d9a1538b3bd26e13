// Message boxes and opening a file or web address with the desktop's opener.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class MessageBoxIcon { Information, Warning, Error };

// A modal box with an OK button. Where nobody can answer it (scripted runs with VAEL_INPUT_SCRIPT, no
// display, or the offscreen and dummy video drivers) the text goes to the standard error stream instead.
void ShowMessageBox(std::wstring_view caption, std::wstring_view text,
                    MessageBoxIcon icon = MessageBoxIcon::Information);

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
