// vael-demo as the tests run it. Writing the demo data set takes many seconds under the sanitizers and
// most tests want the same few forms of it, so under CTest (VAEL_DEMO_CACHE names a folder that the
// test run empties when it starts) the first run of each form writes it into that folder, and every
// other run with the same arguments copies it from there. Without VAEL_DEMO_CACHE the tool simply runs.
#pragma once

#include "support/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Runs vael-demo (from ToolsDir()) with ARGS; returns its exit status, or -1. Its report (standard
// output) goes to `report` when given. The output folders among ARGS get what the tool writes there,
// also when the tool ran earlier for a test with other output folders (the folders in the report are
// the ones given here then).
int RunVaelDemo(const std::vector<std::string>& args, std::string* report = nullptr);

// The loose demo data set in a temporary folder of its own, written once for a test suite: Make from
// SetUpTestSuite, Remove from TearDownTestSuite, and each test asserts Status() is 0 before it uses the
// files. The game's folder "<Path()>/<game>" holds data/ beside bin/, the program's own folder.
class LooseDemo {
public:
    // A new folder, the given folders made in it (relative to it, as "config"), "<game>/bin", then
    // vael-demo --loose into "<game>".
    void Make(const std::string& game = "loose", const std::vector<std::string>& folders = {});
    void Remove();
    // vael-demo's exit status; -1 before Make.
    int Status() const { return status_; }
    const TempDir& Dir() const { return *dir_; }
    const std::string& Path() const { return dir_->Path(); }
    // The program's folder, where a test starts the game ("<Path()>/<game>/bin").
    std::string BinPath() const { return Path() + "/" + game_ + "/bin"; }

private:
    std::unique_ptr<TempDir> dir_;
    std::string game_;
    int status_ = -1;
};

} // namespace testsupport
