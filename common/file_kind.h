// What a file is, from its first bytes: the one answer every program gives
// when it is handed a file it does not read. The converter and the
// companion tools share it, so that each names a library, a program or a
// text file alike, and points to the program that reads it.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FileKind {
    OBJECT,       // may be an O file or an OMF module: only reading it tells
    OMF_LIBRARY,  // header record 0xF0 whose page holds a module header or the end record
    MZ,           // a DOS program
    PE,           // a Windows program or DLL: MZ with a PE header
    ELF_OBJECT,   // ELF, by its type field
    ELF_EXECUTABLE,
    ELF_SHARED,
    ELF_CORE,
    ELF_OTHER,
    AR,           // "!<arch>\n": a Unix or COFF library
    COFF,         // an i386, x86-64 or ARM64 COFF object file
    MACH_O,
    TEXT,         // tabs, line ends and printable bytes (UTF-8 included), as the O text form
    OTHER,        // a first byte that opens no O file, OMF module or library
};

// Enough of a file's head for every format's marks, a PE header and a
// library's largest page included; fewer bytes (a short file, or the
// converter's first read) tell less.
constexpr size_t FILE_KIND_HEAD = (64u << 10) + 1;

// The kind of the file that opens with `head`'s `count` bytes. An empty
// file is OBJECT: an empty O file is the reader's to judge.
FileKind file_kind(const uint8_t* head, size_t count);

// The kind in words, as an article and a noun: "an OMF library",
// "an ELF executable", "a text file"; nullptr for OBJECT and OTHER.
const char* file_kind_text(FileKind kind);
