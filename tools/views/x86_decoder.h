// Capstone's handles for x86 code, shared by the disassembly view and the
// printer of GNU's instruction text (views/x86_decoder.cpp).
#pragma once

#include <capstone.h>

// What one thread decodes 16- or 32-bit code with. --report compares units
// in parallel, and neither a handle nor its instruction record is to be
// shared between threads; each is opened at first use and kept until
// release_decoders (tools.h).
struct X86Decoder {
    csh detailed = 0;         // Capstone's own syntax with operand details on
    csh plain = 0;            // the same without details: quicker where none are asked
    cs_insn* full = nullptr;  // the detailed handle's instruction record
    cs_insn* brief = nullptr; // the plain handle's
};
// The calling thread's decoder for the mode; nullptr when Capstone cannot
// open one.
const X86Decoder* x86_decoders(bool use32);
// Its detailed handle alone; 0 when there is none.
csh x86_decoder(bool use32);
