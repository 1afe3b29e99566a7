// Each thread's Capstone handles and instruction records (x86_decoder.h).
#include "tools/views/x86_decoder.h"

#include "tools/tools.h"

namespace {

struct ModeDecoder {
    X86Decoder decoder;
    bool tried = false;  // opening was tried since the last release
    bool opened = false; // and both handles and records are there
};
thread_local ModeDecoder decoders[2];

void open_mode(bool use32, ModeDecoder& mode) {
    mode.tried = true;
    X86Decoder& d = mode.decoder;
    cs_mode width = use32 ? CS_MODE_32 : CS_MODE_16;
    if (cs_open(CS_ARCH_X86, width, &d.detailed) != CS_ERR_OK) return;
    cs_option(d.detailed, CS_OPT_DETAIL, CS_OPT_ON);
    if (cs_open(CS_ARCH_X86, width, &d.plain) != CS_ERR_OK) {
        cs_close(&d.detailed);
        return;
    }
    d.full = cs_malloc(d.detailed);
    d.brief = cs_malloc(d.plain);
    mode.opened = true;
}

} // namespace

const X86Decoder* x86_decoders(bool use32) {
    ModeDecoder& mode = decoders[use32 ? 1 : 0];
    if (!mode.tried) open_mode(use32, mode);
    return mode.opened ? &mode.decoder : nullptr;
}

csh x86_decoder(bool use32) {
    const X86Decoder* d = x86_decoders(use32);
    return d != nullptr ? d->detailed : 0;
}

// Closed by hand rather than by a thread_local destructor, which MinGW runs
// where the heap may no longer be used.
void release_decoders() {
    for (ModeDecoder& mode : decoders) {
        if (mode.opened) {
            X86Decoder& d = mode.decoder;
            cs_free(d.full, 1);
            cs_free(d.brief, 1);
            cs_close(&d.detailed);
            cs_close(&d.plain);
        }
        mode = ModeDecoder{};
    }
}
