/*
 * Implements TempDir, ScopedCwd and RunProgram on POSIX calls. TempDir makes a unique folder with
 * mkdtemp and deletes it recursively on destruction, and ScopedCwd puts back the previous working
 * folder when it goes out of scope. RunProgram forks and execs a program, with its standard output
 * read through a pipe and its standard error through a temporary file.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace stdfs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (stdfs::temp_directory_path() / "vael-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    stdfs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const {
    const stdfs::path p = stdfs::path(path_) / relative;
    // Parent folders are created first, so "a/b.txt" works in an empty folder; the full path is
    // returned.
    stdfs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return p.string();
}

std::string TempDir::Write(const std::string& relative, const std::vector<uint8_t>& content) const {
    return Write(relative, std::string(content.begin(), content.end()));
}

std::string TempDir::Read(const std::string& relative) const {
    std::ifstream in(stdfs::path(path_) / relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempDir::Exists(const std::string& relative) const { return stdfs::exists(stdfs::path(path_) / relative); }

std::string TempDir::Mkdir(const std::string& relative) const {
    const stdfs::path p = stdfs::path(path_) / relative;
    stdfs::create_directories(p);
    return p.string();
}

// The previous folder is captured in the initializer, before the change.
ScopedCwd::ScopedCwd(const std::string& path) : previous_(stdfs::current_path().string()) {
    stdfs::current_path(path);
}

ScopedCwd::~ScopedCwd() {
    std::error_code ec;
    // Errors are ignored so the destructor never throws.
    stdfs::current_path(previous_, ec);
}

int RunProgram(const std::vector<std::string>& argv, std::string* output, std::string* errors) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    // Standard error goes to a file that is read once the program has ended (no second pipe to drain).
    char errorPath[] = "/tmp/vael-stderr-XXXXXX";
    // The file exists only when errors is requested; otherwise the child inherits the test's
    // standard error.
    const int errorFd = errors ? ::mkstemp(errorPath) : -1;
    if (errors && errorFd < 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (errorFd >= 0) ::dup2(errorFd, 2);
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        // execv does no PATH search, so argv[0] must be a path to the program; exit status 127
        // reports a failed exec.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent closes its write end first, so read sees end of file once the child exits.
    // Reading everything before waitpid keeps the child from blocking on a full pipe.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output) *output = out;
    if (errors) {
        errors->clear();
        ::lseek(errorFd, 0, SEEK_SET);
        while ((n = ::read(errorFd, buf, sizeof buf)) > 0) errors->append(buf, static_cast<size_t>(n));
        ::close(errorFd);
        ::unlink(errorPath);
    }
    // A program ended by a signal also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ToolsDir() {
    const char* dir = std::getenv("VAEL_TOOLS_DIR");
    // When the variable is unset, the current folder is used.
    return dir ? dir : ".";
}

} // namespace testsupport
