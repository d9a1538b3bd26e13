// Temporary folders for tests, and a scoped change of the working folder (the game's paths are relative
// to it: "..\data\", "..\saves\").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Native path of a file below the folder ("a/b.txt"); folders are created as needed.
    std::string Write(const std::string& relative, const std::string& content) const;
    std::string Write(const std::string& relative, const std::vector<uint8_t>& content) const;
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    std::string Mkdir(const std::string& relative) const;

private:
    std::string path_;
};

// Changes the working folder for the lifetime of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& path);
    ~ScopedCwd();

private:
    std::string previous_;
};

// Runs a program with arguments (no shell); returns its exit status, or -1. Standard output is captured
// into `output`, standard error into `errors` (when given; otherwise it goes to the test's own).
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, std::string* errors = nullptr);

// Folder of the built programs (tools), from VAEL_TOOLS_DIR set by the test runner.
std::string ToolsDir();

} // namespace testsupport
