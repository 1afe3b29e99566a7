// One listing per input, of every kind the lister tells apart: the bytes are
// read as an O file, an OMF module or an OMF library by their first record,
// listed, and shown in both views. The first byte of a one-byte-or-longer
// input also picks a view, so that every view sees every kind.
//
// Besides crashes, hangs, leaks and sanitizer reports, the target checks the
// listing's promise: the listing of an O file, sound or damaged, assembles
// back to the same bytes; and the comparer's: a module is the same as
// itself. Each module is also compared with the next one, so that the
// comparer meets unlike modules too.
//
// Built with libFuzzer this is the coverage-guided target; built with
// fuzz_replay.cpp it replays saved inputs with every test build.
#include "tools/tools.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#define NULL_DEVICE "NUL"
#else
#define NULL_DEVICE "/dev/null"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes file(data, data + size);
    std::string listing;
    std::vector<ModuleView> views;
    list_file(file, listing, views);
    // The views write to the null device as they go, as vesko-list writes to
    // its standard output, so that only what they hold at once counts.
    static std::FILE* null_device = std::fopen(NULL_DEVICE, "wb");
    ViewSink shown = {null_device, ""};
    for (const ModuleView& view : views) {
        print_symbols(view, shown);
        print_disassembly(view, {{"DATA"}, {}}, shown);
        print_disassembly(view, {}, shown);
        print_relocations(view, {{}, {"CODE"}}, shown);
    }
    if (!file.empty() && file[0] == OMF_THEADR) {
        std::string bytes;
        compare_records(file, file, bytes);
    }
    shown.text.clear();
    for (size_t i = 0; i < views.size(); ++i) {
        std::string differences;
        DiffSummary summary;
        if (compare_modules(views[i], views[i], {false}, differences, summary)) {
            std::fprintf(stderr, "a module differs from itself:\n%s", differences.c_str());
            std::abort();
        }
        if (i + 1 < views.size()) compare_modules(views[i], views[i + 1], {false}, differences, summary);
    }
    bool omf = !file.empty() && (file[0] == OMF_THEADR || is_omf_library(file));
    if (!omf) {
        Bytes back;
        AsmError error = {0, {}};
        if (!assemble_o_text(listing, back, error) || back != file) {
            std::fprintf(stderr, "the listing of an O file does not assemble back to its bytes\n");
            std::abort();
        }
    }
    return 0;
}
