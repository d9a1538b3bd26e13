/*
 * Reads a file under demo/ from VAEL_SOURCE_DIR or the working folder, returning an empty string
 * when it cannot be opened.
 */
#include "support/DemoFiles.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string ReadDemoSource(const std::string& relative) {
    const char* source = std::getenv("VAEL_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/demo/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
