// Shared set-up of the fuzz targets: a game folder in a temporary directory (bin/ as the working
// folder, data/ beside it), the log off, and a recording device standing in for the graphics device.
// Readers that take a path get the input written as a data file first.
#pragma once

#include "platform/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Prepares the folder and the engine globals once per process; later calls do nothing.
void Setup();

// Writes the input as "data/<relative>" (relative uses "/") and gives its game path ("..\data\...").
std::wstring PutData(const std::string& relative, const uint8_t* data, size_t size);

// The game path of "data/<relative>" without writing it.
std::wstring DataPath(const std::string& relative);

// Native path of a file below the temporary folder.
std::string NativePath(const std::string& relative);

// The input as text (bytes kept as they are).
inline std::string Text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Stops the process so the fuzzer records the input: a property every accepted input must have failed.
[[noreturn]] void Broken(const char* what);

} // namespace fuzz
