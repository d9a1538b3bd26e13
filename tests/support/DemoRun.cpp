/*
 * Runs the vael-demo tool, with an optional result cache keyed on its arguments. Without
 * VAEL_DEMO_CACHE, or for arguments DemoRunFormOf rejects, the tool runs directly. Otherwise,
 * under a per-key file lock, the first caller runs the tool with its output folders moved into the
 * cache entry, then saves the report and a "done" marker. Each caller then copies the cached
 * outputs to its own folders and rewrites the cached paths in the report to those folders.
 * LooseDemo builds a temporary game tree and runs the tool on it in --loose mode.
 */
#include "support/DemoRun.h"

#include "support/TempDir.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {
namespace {
namespace stdfs = std::filesystem;

// The arguments split into what selects the data (options, the source folder) and the output folders.
struct DemoRunForm {
    std::string key;                 // a folder name for the data the options select
    std::vector<size_t> outputIndex; // the positions of the output folders in the arguments
};

// Example: {"--loose", "/tmp/a/game"} builds "+loose+out", giving key "demo+loose+out" and
// outputIndex {1}. Any other argument shape, including a lone "--source", returns false so the run
// is not cached.
bool DemoRunFormOf(const std::vector<std::string>& args, DemoRunForm& form) {
    std::string key;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--loose") {
            key += "+loose";
        } else if (arg == "--source" && i + 1 < args.size()) {
            key += "+source=" + args[++i];
        } else if (arg == "--loose-to" && i + 1 < args.size()) {
            key += "+loose-to";
            form.outputIndex.push_back(++i);
        } else if (!arg.empty() && arg[0] != '-' && arg.find('/') != std::string::npos) {
            key += "+out";
            form.outputIndex.push_back(i);
        } else {
            return false; // a refusal under test: nothing worth keeping
        }
    }
    // Runs that write no output folder are not cached.
    if (form.outputIndex.empty()) return false;
    for (char& c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '=') c = '_';
    // Long keys are replaced by a hash of the key to keep the folder name short.
    if (key.size() > 80) key = "h" + std::to_string(std::hash<std::string>()(key));
    form.key = "demo" + key;
    return true;
}

// Holds an exclusive lock on a file while it lives (released by closing it).
class DemoRunLock {
public:
    // O_CREAT makes the lock file on first use, and flock blocks until any other holder closes it.
    // A failed open or flock leaves Held() false.
    explicit DemoRunLock(const std::string& path)
        : fd_(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~DemoRunLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    DemoRunLock(const DemoRunLock&) = delete;
    DemoRunLock& operator=(const DemoRunLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string DemoRunReadFile(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void DemoRunReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

int RunVaelDemo(const std::vector<std::string>& args, std::string* report) {
    std::vector<std::string> argv{ToolsDir() + "/vael-demo"};
    argv.insert(argv.end(), args.begin(), args.end());
    const char* cacheDir = std::getenv("VAEL_DEMO_CACHE");
    DemoRunForm form;
    if (!cacheDir || !*cacheDir || !DemoRunFormOf(args, form)) return RunProgram(argv, report);

    std::error_code ec;
    stdfs::create_directories(cacheDir, ec);
    const stdfs::path root = stdfs::weakly_canonical(cacheDir, ec);
    const stdfs::path entry = root / form.key;
    std::vector<std::string> cached = argv;
    // argv has the tool path at slot 0, so argument index i sits at argv[i + 1].
    for (size_t n = 0; n < form.outputIndex.size(); ++n)
        cached[form.outputIndex[n] + 1] = (entry / ("out" + std::to_string(n))).string();
    {
        // One process writes each form; the others wait here and then find it done.
        DemoRunLock lock((root / (form.key + ".lock")).string());
        // Without the lock the run falls back to an uncached one with the caller's own folders.
        if (!lock.Held()) return RunProgram(argv, report);
        // "done" is written only after a successful run, so a failed or interrupted run leaves no
        // marker. The next caller then wipes the entry and runs again.
        if (!stdfs::exists(entry / "done")) {
            stdfs::remove_all(entry, ec);
            stdfs::create_directories(entry, ec);
            std::string written;
            const int status = RunProgram(cached, &written);
            if (status != 0) {
                // Failures are not cached; the report still names the cache folders.
                if (report) *report = written;
                return status;
            }
            std::ofstream(entry / "report", std::ios::binary) << written;
            std::ofstream(entry / "done") << "";
        }
    }
    // The report is read after the lock is released, which works because "done" guarantees the
    // entry is complete.
    std::string text = DemoRunReadFile(entry / "report");
    for (size_t n = 0; n < form.outputIndex.size(); ++n) {
        const stdfs::path from = cached[form.outputIndex[n] + 1];
        const std::string& to = args[form.outputIndex[n]];
        // Cache paths in the report are swapped for the folders the caller asked for.
        DemoRunReplaceAll(text, from.string(), to);
        // An output the tool never created is skipped rather than treated as an error.
        if (!stdfs::exists(from)) continue;
        stdfs::create_directories(to, ec);
        stdfs::copy(from, to, stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "vael-demo: cannot copy %s to %s: %s\n", from.c_str(), to.c_str(),
                         ec.message().c_str());
            return -1;
        }
    }
    if (report) *report = text;
    return 0;
}

// Each call replaces any previous temporary tree. status_ keeps the tool's exit status.
void LooseDemo::Make(const std::string& game, const std::vector<std::string>& folders) {
    dir_ = std::make_unique<TempDir>();
    game_ = game;
    for (const std::string& folder : folders)
        dir_->Mkdir(folder);
    dir_->Mkdir(game + "/bin");
    status_ = RunVaelDemo({"--loose", dir_->Path() + "/" + game});
}

// Drops the temporary tree and sets status_ to -1.
void LooseDemo::Remove() {
    dir_.reset();
    status_ = -1;
}

} // namespace testsupport
