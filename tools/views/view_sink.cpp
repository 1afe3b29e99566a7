// Where the views write: their text waits in the sink until enough of it
// has gathered to pass on at once, so that a view of any length needs only
// that much memory.
#include "tools/tools.h"

ViewSink& operator+=(ViewSink& sink, const std::string& more) {
    sink.text += more;
    if (sink.stream != nullptr && sink.text.size() > VIEW_SINK_FLUSH) flush_sink(sink);
    return sink;
}

void flush_sink(ViewSink& sink) {
    if (sink.stream == nullptr) return;
    std::fwrite(sink.text.data(), 1, sink.text.size(), sink.stream);
    sink.text.clear();
}
