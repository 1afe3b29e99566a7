// The disassembly view in a build without the disassembler: vesko-list
// refuses -d before it lists anything, so only the question is answered.
#include "tools/views/view_print.h"

bool disassembler_present() { return false; }
void release_decoders() {}

void plan_code(const ModuleView&, SegmentPlaces&) {}

bool decode_instructions(const ModuleView&, const SegmentPlaces&, uint32_t, uint64_t,
                         std::vector<ViewInstruction>& out) {
    out.clear();
    return false;
}

void print_disassembly(const ModuleView& module, const ViewChoice& choice, ViewSink& out) {
    print_module_heading(module, out);
    for (size_t segment = 0; segment < module.segments.size(); ++segment) {
        if (!segment_chosen(module.segments[segment], choice)) continue;
        out += segment_heading(module.segments[segment], "data");
        print_data_rows(module, segment, out);
    }
}
