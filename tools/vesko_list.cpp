// vesko-list FILE...
//
// Lists O files and OMF modules, telling the two apart by the first byte
// (an OMF module opens with THEADR, 0x80, which no O file can begin with).
//
// An O file is listed in the text form that vesko-oasm reads: one item a
// line, the file offset of each item as a comment, each O module headed by a
// comment; bytes that form no item are shown as `raw` lines. An OMF module is
// listed record by record: file offset, type, length and checksum, then the
// fields with their indices resolved to names.
//
// Damage is reported in the listing where it is found ("error: ...").
// Exit status: 0 all files sound, 1 something damaged, 2 usage or a file
// that cannot be read.
#include "tools/file_io.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: vesko-list FILE...\n", stderr);
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        Bytes file;
        if (!read_whole_file(argv[i], file)) {
            std::fprintf(stderr, "vesko-list: cannot read %s\n", argv[i]);
            status = 2;
            continue;
        }
        std::string listing;
        if (argc > 2) listing = std::string("; file ") + argv[i] + "\n";
        bool clean = list_file(file, listing);
        if (!clean && status == 0) status = 1;
        std::fwrite(listing.data(), 1, listing.size(), stdout);
    }
    return status;
}
