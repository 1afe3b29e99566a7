// Capstone's handles for x86 code, shared by the disassembly view and the
// printer of GNU's instruction text (defined in views/gnu_text.cpp).
#pragma once

#include <capstone.h>

// The handle for 16- or 32-bit code in Capstone's own syntax with operand
// details on, opened at first use and kept until release_decoders (tools.h),
// one a thread; 0 when Capstone cannot open one.
csh x86_decoder(bool use32);
