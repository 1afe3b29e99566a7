// The watch loop of diff_watch.h. A change is followed by a quiet moment
// before the comparison, so that a burst of writes (a compiler's, a
// linker's) gives one comparison; a file caught half-written changes again
// once it is complete, and is compared again then. What a build command
// writes into the watched paths while it runs is its own work, no new
// change: otherwise a build that rewrites NEW would start itself again.
#include "tools/diff_watch.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

constexpr int QUIET_MILLISECONDS = 100;   // no change this long ends a burst
constexpr int BURST_MILLISECONDS = 1000;  // a burst longer than this is compared anyway
constexpr int SETTLE_MILLISECONDS = 50;   // the build's last changes, still on their way

const char REDRAW[] = "\x1b[H\x1b[2J"; // cursor home, screen cleared

std::string clock_text() {
    std::time_t now = std::time(nullptr);
    char text[16] = "";
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// `12:04:31  build ok  match 87.5%  they differ`.
std::string status_line(const WatchOptions& options, const BuildRun* build, const WatchRound& round) {
    std::string line = clock_text();
    if (build != nullptr && build->status != 0)
        return line + "  build failed (" +
               (build->started ? "exit status " + std::to_string(build->status) : std::string("not started")) + ")";
    if (options.build != nullptr) line += build != nullptr ? "  build ok" : "  not built yet";
    if (round.match >= 0) line += "  match " + percent_text(round.match);
    return line + (round.status == 0 ? "  the same" : round.status == 1 ? "  they differ" : "  not compared");
}

// Waits for a change and for the quiet after it; false when the watch ends.
bool wait_for_burst(int& status) {
    std::string error;
    WatchWait wait = wait_for_change(-1, error);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(BURST_MILLISECONDS);
    while (wait == WatchWait::CHANGED && std::chrono::steady_clock::now() < end)
        wait = wait_for_change(QUIET_MILLISECONDS, error);
    if (wait == WatchWait::FAILED) {
        std::fprintf(stderr, "vesko-diff: the watch ends: %s\n", error.c_str());
        status = 2;
    }
    return wait == WatchWait::CHANGED || wait == WatchWait::QUIET;
}

// The changes a build has made, let go.
void forget_changes() {
    std::string error;
    while (wait_for_change(SETTLE_MILLISECONDS, error) == WatchWait::CHANGED) {
    }
}

// One round: the build when one is asked for, then the comparison, shown;
// false when Ctrl-C came during the build, which then counts for nothing.
bool run_round(const WatchOptions& options, const WatchCompare& compare, bool changed, bool terminal,
               int& status) {
    BuildRun build = {true, 0, ""};
    bool built = options.build != nullptr && changed;
    if (built) {
        // The last comparison stays in view while the build runs.
        if (terminal) std::fputs((clock_text() + "  building ...\n").c_str(), stdout);
        std::fflush(stdout);
        build = run_build(options.build);
        if (stop_requested()) return false;
        forget_changes();
    }
    if (terminal) std::fputs(REDRAW, stdout);
    std::fflush(stdout);
    WatchRound round = {2, build.output, -1};
    if (build.status == 0) round = compare();
    keep_catching_stop();
    std::string line = status_line(options, built ? &build : nullptr, round);
    if (terminal) std::fputs((round.text + line + "   (Ctrl-C ends)\n").c_str(), stdout);
    else std::fputs(("---- " + line + "\n" + round.text).c_str(), stdout);
    std::fflush(stdout);
    status = round.status;
    return true;
}

// A name's last component.
std::string base_name(const char* name) {
    std::string text = name;
    size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

} // namespace

int watch_loop(const WatchOptions& options, const WatchCompare& compare) {
    std::string error;
    if (!start_watching(options.paths, options.page != nullptr ? base_name(options.page) : "", error)) {
        std::fprintf(stderr, "vesko-diff: cannot watch %s\n", error.c_str());
        return 2;
    }
    bool terminal = terminal_for_escapes(stdout);
    int status = 2;
    bool changed = false;
    do {
        if (!run_round(options, compare, changed, terminal, status)) break;
        changed = true;
    } while (wait_for_burst(status));
    return status;
}
