// The game tape for automated runs: with VAEL_TAPE=file in the environment the program writes that file
// anew when it starts and adds one line per frame. Off (and free) when the variable is not set.
#pragma once

#include <cstdio>
#include <string>

namespace plat {

class TapeWriter {
public:
    TapeWriter() = default;
    ~TapeWriter();
    TapeWriter(const TapeWriter&) = delete;
    TapeWriter& operator=(const TapeWriter&) = delete;

    // Opens the file the environment names, emptied; false when none is named or it cannot be opened.
    bool OpenFromEnvironment();
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // Writes the line and a line feed and flushes, so the tape is whole even when the program dies.
    void WriteLine(const std::string& line);
    void Close();

private:
    std::FILE* file_ = nullptr;
};

} // namespace plat
