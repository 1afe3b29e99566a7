// diff_watch.h's platform services where the system has neither change
// notification nor processes (the browser): --watch and --build say so
// rather than wait for what can never come.
#include "tools/diff_watch.h"

bool start_watching(const std::vector<std::string>&, const std::string&, std::string& error) {
    error = "in this build: it has no change notification";
    return false;
}

WatchWait wait_for_change(int, std::string& error) {
    error = "no change notification in this build";
    return WatchWait::FAILED;
}

bool stop_requested() { return false; }

BuildRun run_build(const char*) { return BuildRun{false, -1, ""}; }

void keep_catching_stop() {}
