#include "tests/support/support.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t CONTEXT = 2;

// One line of the diff: kind ' ', '-' or '+', and 1-based numbers (0: none).
struct DiffLine {
    char kind;
    size_t expected_line;
    size_t actual_line;
    const std::string* text;
};

// The edit script by longest common subsequence; the texts are small.
std::vector<DiffLine> edit_script(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b) {
    size_t n = a.size(), m = b.size();
    std::vector<std::vector<unsigned>> common(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                        : std::max(common[i + 1][j], common[i][j + 1]);
    std::vector<DiffLine> script;
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            script.push_back({' ', i + 1, j + 1, &a[i]});
            ++i, ++j;
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            script.push_back({'+', 0, j + 1, &b[j]});
            ++j;
        } else {
            script.push_back({'-', i + 1, 0, &a[i]});
            ++i;
        }
    }
    return script;
}

std::string number(size_t value) { return value == 0 ? "" : std::to_string(value); }

// The line, ended by '$' so that trailing blanks show.
std::string format_line(const DiffLine& line) {
    char head[32];
    std::snprintf(head, sizeof head, "%c %5s %5s | ", line.kind, number(line.expected_line).c_str(),
                  number(line.actual_line).c_str());
    return head + *line.text + "$\n";
}

} // namespace

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string line_diff(const std::vector<std::string>& expected,
                      const std::vector<std::string>& actual) {
    std::vector<DiffLine> script = edit_script(expected, actual);
    std::vector<bool> shown(script.size(), false);
    bool differs = false;
    for (size_t k = 0; k < script.size(); ++k) {
        if (script[k].kind == ' ') continue;
        differs = true;
        size_t from = k >= CONTEXT ? k - CONTEXT : 0;
        for (size_t c = from; c < script.size() && c <= k + CONTEXT; ++c) shown[c] = true;
    }
    if (!differs) return {};
    std::string text = "  (- expected only, + produced only; line numbers: expected, produced)\n";
    for (size_t k = 0; k < script.size(); ++k) {
        if (shown[k]) text += format_line(script[k]);
        else if (k == 0 || shown[k - 1]) text += "  ...\n";
    }
    return text;
}
