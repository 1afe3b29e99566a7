// Where the views write: their text waits in the sink until enough of it
// has gathered to pass on at once, so that a view of any length needs only
// that much memory.
#include "tools/tools.h"

namespace {

// Passes on the damage lines among the lines that `more` ends.
void pass_damage(ViewSink& sink, const std::string& more) {
    // Most of what a listing writes is whole lines that report nothing.
    if (!sink.damage_places && sink.line.empty() && !more.empty() && more.back() == '\n' && !is_damage_line(more))
        return;
    size_t at = 0;
    for (size_t end; (end = more.find('\n', at)) != std::string::npos; at = end + 1) {
        sink.line.append(more, at, end - at);
        if (is_damage_line(sink.line)) {
            if (sink.damage_seen++ < sink.damage_kept) {
                if (!sink.place.empty()) sink.text += sink.place + "\n";
                sink.text += sink.line + "\n";
            }
            sink.place.clear();
        } else if (sink.damage_places && is_place_line(sink.line)) {
            sink.place = sink.line;
        }
        sink.line.clear();
    }
    sink.line.append(more, at, std::string::npos);
}

} // namespace

ViewSink& operator+=(ViewSink& sink, const std::string& more) {
    if (sink.discard) return sink;
    if (sink.damage_only) pass_damage(sink, more);
    else sink.text += more;
    if (sink.stream != nullptr && sink.text.size() > VIEW_SINK_FLUSH) flush_sink(sink);
    return sink;
}

void flush_sink(ViewSink& sink) {
    if (sink.stream == nullptr) return;
    std::fwrite(sink.text.data(), 1, sink.text.size(), sink.stream);
    sink.text.clear();
}
