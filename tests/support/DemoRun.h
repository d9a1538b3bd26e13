// vael-demo as the tests run it. Writing the demo data set takes many seconds under the sanitizers and
// most tests want the same few forms of it, so under CTest (VAEL_DEMO_CACHE names a folder that the
// test run empties when it starts) the first run of each form writes it into that folder, and every
// other run with the same arguments copies it from there. Without VAEL_DEMO_CACHE the tool simply runs.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Runs vael-demo (from ToolsDir()) with ARGS; returns its exit status, or -1. Its report (standard
// output) goes to `report` when given. The output folders among ARGS get what the tool writes there,
// also when the tool ran earlier for a test with other output folders (the folders in the report are
// the ones given here then).
int RunVaelDemo(const std::vector<std::string>& args, std::string* report = nullptr);

} // namespace testsupport
