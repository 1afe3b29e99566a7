// The relocation view (-r): every fix-up of a module on a line of its own,
// as objdump -r lists relocations, beginning with the segment and offset of
// the place it patches.
#include "tools/views/view_print.h"

void print_relocations(const ModuleView& module, const ViewChoice& choice, ViewSink& out) {
    print_module_heading(module, out);
    for (size_t segment = 0; segment < module.segments.size(); ++segment) {
        const ViewSegment& view = module.segments[segment];
        if (!segment_chosen(view, choice)) continue;
        for (const ViewFixup* fixup : segment_places(module, segment).fixups)
            out += terminal_text(view.name) + "+0x" + offset_digits(view, fixup->offset) + " " +
                   fixup_text(*fixup) + "\n";
    }
}
