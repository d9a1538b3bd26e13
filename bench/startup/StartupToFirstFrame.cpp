// Start-up to the first presented frame: the game against a bare program that only opens the same kind
// of GL window and presents one cleared frame.
//
//   bench_startup_first_frame BARE_PROGRAM GAME_FOLDER [RUNS]
//
// GAME_FOLDER is laid out as scripts/run lays out build/game (bin/vael, data.file, data/). Each run
// starts the program with VAEL_TAPE naming a FIFO and takes the time from the fork to the first tape
// line (the game appends it once its first frame is drawn and presented), and the processor time the
// program had used by then (all its threads, from /proc; on a busy machine the wall time depends on what
// else runs, the processor time much less). The game's input script closes it two frames later, so every
// run also ends in order. The two programs take turns, one unmeasured warm-up run each first; the
// medians and their ratios are printed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using StartupClock = std::chrono::steady_clock;

struct StartupRunSpec {
    std::string program;
    std::string workingDir;
    std::vector<std::string> extraEnv;
};

// Processor time (user and system) from a /proc stat file (a process's: all its threads; a task's: that
// thread), in milliseconds; negative when it cannot be read.
double ProcessCpuMilliseconds(const std::string& statPath) {
    FILE* f = std::fopen(statPath.c_str(), "r");
    if (!f) return -1;
    char line[1024] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    // The fields after the command name, which is in parentheses and may hold blanks.
    const char* p = std::strrchr(line, ')');
    if (!p) return -1;
    unsigned long utime = 0, stime = 0;
    if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct StartupCpu {
    double all = -1, mainThread = -1;
};

// Milliseconds from fork to the first complete line on the FIFO, and the processor time used by then;
// negative when the program ended or failed without writing one.
double TimeToFirstTapeLine(const StartupRunSpec& spec, const std::string& fifo, StartupCpu& cpu) {
    cpu = StartupCpu{};
    const int readFd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (readFd < 0) return -1;
    const auto start = StartupClock::now();
    const pid_t child = fork();
    if (child < 0) {
        close(readFd);
        return -1;
    }
    if (child == 0) {
        close(readFd);
        if (!spec.workingDir.empty() && chdir(spec.workingDir.c_str()) != 0) _exit(127);
        for (const std::string& e : spec.extraEnv)
            putenv(const_cast<char*>(e.c_str()));
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        execl(spec.program.c_str(), spec.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    double ms = -1;
    std::string got;
    bool childDone = false;
    while (ms < 0 && !childDone) {
        pollfd p{readFd, POLLIN, 0};
        poll(&p, 1, 5);
        char buffer[4096];
        const ssize_t n = read(readFd, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
            if (got.find('\n') != std::string::npos) {
                ms = std::chrono::duration<double, std::milli>(StartupClock::now() - start).count();
                const std::string proc = "/proc/" + std::to_string(child);
                cpu.all = ProcessCpuMilliseconds(proc + "/stat");
                cpu.mainThread = ProcessCpuMilliseconds(proc + "/task/" + std::to_string(child) + "/stat");
            }
        }
        int status = 0;
        if (ms < 0 && waitpid(child, &status, WNOHANG) == child) childDone = true;
    }
    // Drain whatever else the program writes so that it never blocks on a full FIFO, then reap it.
    if (!childDone) {
        for (;;) {
            char buffer[4096];
            const ssize_t n = read(readFd, buffer, sizeof buffer);
            int status = 0;
            if (n <= 0 && waitpid(child, &status, WNOHANG) == child) break;
            if (n <= 0) {
                pollfd p{readFd, POLLIN, 0};
                poll(&p, 1, 5);
            }
        }
    }
    close(readFd);
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BARE_PROGRAM GAME_FOLDER [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
    const fs::path game = fs::absolute(argv[2]);
    const fs::path work = fs::temp_directory_path() / ("vael-startup-" + std::to_string(getpid()));
    fs::create_directories(work / "config");
    const std::string fifo = (work / "tape").string();
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        std::perror("mkfifo");
        return 1;
    }
    const std::string script = (work / "input.txt").string();
    if (FILE* f = std::fopen(script.c_str(), "w")) {
        std::fputs("frame 2 close\n", f);
        std::fclose(f);
    }
    const std::vector<std::string> env = {"VAEL_TAPE=" + fifo, "VAEL_INPUT_SCRIPT=" + script,
                                          "VAEL_CONFIG_DIR=" + (work / "config").string()};
    const StartupRunSpec bare{fs::absolute(argv[1]).string(), "", env};
    const StartupRunSpec ours{(game / "bin" / "vael").string(), (game / "bin").string(), env};

    std::vector<double> bareTimes, ourTimes, bareCpu, ourCpu, bareMain, ourMain;
    int failed = 0;
    for (int i = -1; i < runs; ++i) {
        StartupCpu bc, oc;
        const double b = TimeToFirstTapeLine(bare, fifo, bc);
        const double o = TimeToFirstTapeLine(ours, fifo, oc);
        if (b < 0 || o < 0) {
            ++failed;
            continue;
        }
        if (i < 0) continue;
        bareTimes.push_back(b);
        ourTimes.push_back(o);
        if (bc.all >= 0 && oc.all >= 0) {
            bareCpu.push_back(bc.all);
            ourCpu.push_back(oc.all);
        }
        if (bc.mainThread >= 0 && oc.mainThread >= 0) {
            bareMain.push_back(bc.mainThread);
            ourMain.push_back(oc.mainThread);
        }
    }
    fs::remove_all(work);
    if (bareTimes.empty()) {
        std::fprintf(stderr, "no run reached its first frame\n");
        return 1;
    }
    const double mb = Median(bareTimes), mo = Median(ourTimes);
    std::printf("runs %zu (failed %d)\n", bareTimes.size(), failed);
    std::printf("bare window, first frame  median %8.1f ms  (min %.1f, max %.1f)\n", mb,
                *std::min_element(bareTimes.begin(), bareTimes.end()),
                *std::max_element(bareTimes.begin(), bareTimes.end()));
    std::printf("game, first frame         median %8.1f ms  (min %.1f, max %.1f)\n", mo,
                *std::min_element(ourTimes.begin(), ourTimes.end()),
                *std::max_element(ourTimes.begin(), ourTimes.end()));
    std::printf("game / bare               %8.2f\n", mo / mb);
    const auto printCpu = [](const char* what, const std::vector<double>& b, const std::vector<double>& o) {
        if (b.empty()) return;
        const double cb = Median(b), co = Median(o);
        std::printf("processor time, %-12s bare median %6.0f ms, game median %6.0f ms, game / bare %.2f\n",
                    what, cb, co, cb > 0 ? co / cb : 0.0);
    };
    printCpu("all threads", bareCpu, ourCpu);
    printCpu("main thread", bareMain, ourMain);
    return failed ? 1 : 0;
}
