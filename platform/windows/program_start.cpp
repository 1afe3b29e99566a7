// The start-up that every Windows program of this project shares. Where the
// manifest is honoured the process code page is UTF-8; console text is then
// set to UTF-8 as well, so that names and messages reach the console as they
// are, and the console's own code page is set back when the process ends.
// Where it is not honoured (older Windows), the console is left as it is.
#include <cstdlib>
#include <windows.h>

namespace {

UINT console_code_page = 0; // the console's output code page before the run; 0: left alone

void restore_console_code_page() {
    if (console_code_page != 0) SetConsoleOutputCP(console_code_page);
}

[[gnu::constructor]] void start_console() {
    if (GetACP() != CP_UTF8) return;
    UINT before = GetConsoleOutputCP(); // 0 without a console
    if (before == 0 || before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    console_code_page = before;
    std::atexit(restore_console_code_page);
}

} // namespace
