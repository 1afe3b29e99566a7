// vesko-lib's library writer: the readers' mirror.
//
// A library keeps each member's bytes as they came and builds only the
// index around them. It is read and written through the same decoded
// records that vesko-list reads back (omf/omf_records.h), and the file on
// disk changes only by a rename, once the new one is whole.
//
//   lib_members.cpp     what becomes a member: an OMF module byte for byte,
//                       each module of an OMF file or library, one member
//                       per O module of an O file (through the converter's
//                       member mode); the publics a linker may look up
//   lib_dictionary.cpp  the dictionary: the standard's hash with bucket and
//                       block overflow, a prime number of 512-byte blocks
//   lib_file.cpp        the library's bytes: header, pages, end record,
//                       dictionary; writing beside the library and renaming
//                       into place
//
// Layout of a library file:
//   page 0         header record 0xF0 of one whole page: dictionary offset
//                  (dword), dictionary blocks (word), flags (byte, bit 0:
//                  the dictionary is case-sensitive), zero padding
//   page n...      each member from a page boundary, THEADR to MODEND
//   next page      end record 0xF1, padded so the dictionary starts on a
//                  512-byte boundary
//   dictionary     blocks of 37 buckets, a free-space byte and the entries
#pragma once

#include "tools/tools.h"

#include <cstdint>
#include <string>
#include <vector>

// One module of the library.
struct LibMember {
    std::string name;                 // its module name (THEADR or LHEADR): the only name a library keeps
    Bytes bytes;                      // its records, header to MODEND, exactly as stored
    std::vector<std::string> publics; // the names a linker may look it up by, in record order
    std::vector<std::string> comdats; // those of them that are COMDATs, which many members may each
                                      // define for the linker to pick one
};

// A name the dictionary leads to, and the member's page.
struct LibEntry {
    std::string name; // as the member defines it; compared exactly
    uint16_t page;    // page number of the member's first byte
};

// Where a failure is explained: lines of standard error, each headed by
// the program's name.
void lib_say(const std::string& line);

// ---- lib_members.cpp ------------------------------------------------------
// The members a file gives: an O file one per O module, an OMF file one per
// module, a library its members. False, with the reason said, for a file
// that cannot be read or is damaged: an O file in vesko's words, OMF in
// vesko-list's. `scratch` is a file name beside the library the converter
// may write and that is deleted again, whatever happens.
bool members_from_file(const char* name, const std::string& scratch, std::vector<LibMember>& out);
// A library's members, in file order; false, with the reason said, when it
// is damaged.
bool members_from_library(const char* name, const Bytes& file, std::vector<LibMember>& out);
// Publics, COMDAT names and aliases of a module's decoded form; the
// COMDAT names alone.
std::vector<std::string> linker_names(const ModuleView& view);
std::vector<std::string> comdat_names(const ModuleView& view);

// ---- lib_dictionary.cpp ---------------------------------------------------
constexpr size_t LIB_BLOCK = 512;   // bytes of a dictionary block
constexpr size_t LIB_BUCKETS = 37;  // buckets of a block
constexpr uint8_t LIB_BLOCK_FULL = 0xFF; // free-space byte of a block no entry more goes into

// Where the standard's hash puts a name among `blocks` blocks, and the
// steps to take when that place is taken.
struct LibHash {
    uint16_t block;        // first block tried
    uint16_t block_step;   // added, modulo the blocks, for the next block
    uint8_t bucket;        // first bucket tried in each block
    uint8_t bucket_step;   // added, modulo 37, for the next bucket
};
LibHash lib_hash(const std::string& name, uint16_t blocks);
// The dictionary of the entries, in the fewest blocks that are a prime
// number and hold them all; empty when no 16-bit count of blocks does.
Bytes lib_dictionary(const std::vector<LibEntry>& entries);

// ---- lib_file.cpp ---------------------------------------------------------
// The library's bytes for the members, each name a member defines in the
// dictionary; a name that an earlier member already defines gets a warning
// naming both (unless both define it as a COMDAT), and the earlier one stays. False, with the reason said, when
// no page size or dictionary holds them.
bool library_bytes(const std::vector<LibMember>& members, Bytes& out);
// Writes the bytes to `name` whole or not at all (write_file_whole, in
// tools/file_io.h). False, with the reason said.
bool replace_file(const char* name, const Bytes& bytes);
// The name of a scratch file beside `name`, with `tag` in it.
std::string beside(const char* name, const char* tag);
// Deletes a file; says nothing when there is none.
void remove_file(const std::string& name);
