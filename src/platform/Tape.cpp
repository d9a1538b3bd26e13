#include "platform/Tape.h"

#include <cstdlib>

namespace plat {

TapeWriter::~TapeWriter() {
    Close();
}

bool TapeWriter::OpenFromEnvironment() {
    const char* path = std::getenv("VAEL_TAPE");
    if (!path || !*path) return false;
    return Open(path);
}

bool TapeWriter::Open(const std::string& path) {
    Close();
    // A run writes its tape anew: lines of an earlier run would read as this run's first frames.
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
}

void TapeWriter::WriteLine(const std::string& line) {
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

void TapeWriter::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

} // namespace plat
