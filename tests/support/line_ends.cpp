#include "tests/support/support.h"

#include "platform/platform.h"

bool to_line_feeds(std::string& text) {
    constexpr size_t END_SIZE = sizeof PLATFORM_LINE_END - 1;
    if (END_SIZE == 1) return true;
    bool all_platform = true;
    std::string kept;
    kept.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, END_SIZE, PLATFORM_LINE_END) == 0) {
            kept += '\n';
            at += END_SIZE - 1;
            continue;
        }
        if (text[at] == '\n') all_platform = false;
        kept += text[at];
    }
    text = kept;
    return all_platform;
}

std::string background_output(const Background& background) {
    std::string text;
    read_file(background.out_file, text);
    to_line_feeds(text);
    return text;
}

void read_background_outputs(const Background& background, RunResult& result) {
    read_file(background.out_file, result.out);
    read_file(background.err_file, result.err);
    bool out_ends = to_line_feeds(result.out);
    bool err_ends = to_line_feeds(result.err);
    result.platform_line_ends = out_ends && err_ends;
}
