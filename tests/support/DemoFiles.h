// Files of the demo data set's sources (demo/ in the source tree), for tests that use the real layouts,
// effects and scripts.
#pragma once

#include <string>

namespace testsupport {

// The bytes of demo/RELATIVE below VAEL_SOURCE_DIR (the working folder when it is not set); "" when the
// file cannot be read.
std::string ReadDemoSource(const std::string& relative);

} // namespace testsupport
