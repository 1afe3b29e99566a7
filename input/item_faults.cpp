// Where a fault in the input lies, worked out only once one is reported:
// from the bytes read so far, the window's end and where the item in hand
// began, so that reading an item costs nothing for it.
#include <cstdarg>
#include <cinttypes>

#include "common/file_kind.h"
#include "common/run_state.h"
#include "driver/driver.h"
#include "input/o_format.h"

uint8_t tag_in_hand() {
    return window.item_start < window.data_end ? window.buffer[window.item_start] : window.item_tag;
}

uint64_t item_offset() {
    int64_t start = static_cast<int32_t>(window.item_start); // below 0 once a fill dropped the tag
    return static_cast<uint64_t>(static_cast<int64_t>(window.bytes_read) - window.data_end + start);
}

void explain_item() {
    explain("%s: offset 0x%06" PRIX64 " in O module %" PRIu32 ": ", driver.input_name, item_offset(),
            window.module_number);
}

const char* item_kind(uint8_t tag) {
    if (tag > IT_BYTES) return "bytes";
    switch (tag) {
    case IT_END: return "end";
    case IT_NAME: return "name";
    case IT_RESERVE: return "reserve";
    case IT_DEFINE: return "define";
    case IT_SEG_DATA:
    case IT_SEG_PROG:
    case IT_SEG_ESEG: return "seg";
    case IT_FIX_OFFSET: return "fix offset";
    case IT_FIX_RELATIVE: return "fix relative";
    case IT_FIX_POINTER: return "fix pointer";
    case IT_FIX_BASE: return "fix base";
    case IT_FIX_INDIRECT: return "fix indirect";
    case IT_SKIP_WORD: return "skip word";
    case IT_SKIP_STRING_WORD: return "skip stringword";
    case IT_LARGE_MODEL: return "large";
    default: break;
    }
    if (tag >= IT_SKIP_BLOCK && tag <= IT_SKIP_BLOCK_LAST) return "skip block";
    if (tag >= IT_SKIP_STRING && tag <= IT_SKIP_STRING_LAST) return "skip string";
    return "invalid";
}

const char* segment_word(uint16_t segment) {
    switch (segment) {
    case SEG_NONE: return "no segment";
    case SEG_DATA: return "DATA";
    case SEG_PROG: return "PROG";
    case SEG_UDATA: return "UDATA";
    case SEG_ESEG: return "ESEG";
    default: return "the pointer cells";
    }
}

namespace {

// A file refused at its first item may be no O file at all: a library, a
// program or a text file says so, as every program tells it, with the
// program that reads it. The window holds the file's head then.
void explain_file_kind() {
    if (item_offset() != 0 || window.bytes_read != window.data_end) return;
    FileKind kind = file_kind(window.buffer, window.data_end);
    const char* name = driver.input_name;
    if (kind == FileKind::OMF_LIBRARY)
        explain_more(": the file is an OMF library, not an O file; vesko-lib list %s lists its members", name);
    else if (kind == FileKind::TEXT)
        explain_more(": the file is a text file, not an O file; vesko-oasm %s -o FILE.O assembles the O text form",
                     name);
    else if (const char* what = file_kind_text(kind))
        explain_more(": the file is %s, not an O file; vesko converts only O files", what);
}

} // namespace

void refuse_item(const char* format, ...) {
    explain_item();
    va_list values;
    va_start(values, format);
    explain_more_list(format, values);
    va_end(values);
    explain_file_kind();
    fatal(MSG_BAD_OBJECT_FILE, driver.input_name);
}

void refuse_file(const char* format, ...) {
    explain("%s: ", driver.input_name);
    va_list values;
    va_start(values, format);
    explain_more_list(format, values);
    va_end(values);
    fatal(MSG_BAD_OBJECT_FILE, driver.input_name);
}

// THEADR is the record an OMF module opens with: the file was converted
// already, or came from an OMF assembler.
constexpr uint8_t OMF_THEADR = 0x80;

void refuse_invalid_tag(uint8_t tag) {
    if (tag == OMF_THEADR && item_offset() == 0)
        refuse_item("invalid item tag 0x80: the file is already an OMF module, not an O file; "
                    "vesko-list %s lists it", driver.input_name);
    refuse_item("invalid item tag 0x%02X", unsigned{tag});
}

void refuse_unset_label(uint16_t label) {
    refuse_item("%s names local label %u, which has no value yet in this O module", item_kind(tag_in_hand()),
                unsigned{label});
}

void refuse_cut_item() {
    if (item_offset() >= window.bytes_read) refuse_item("the file ends here, and the O module has no end item");
    uint8_t tag = tag_in_hand();
    if (tag > IT_BYTES)
        refuse_item("the file ends inside a bytes item (%u bytes announced, %" PRIu64 " present)",
                    unsigned{tag} - IT_BYTES, window.bytes_read - item_offset() - 1);
    refuse_item("the file ends inside a %s item", item_kind(tag));
}

void too_many_labels(uint16_t label) {
    explain_item();
    explain_more("label %u of a %s item (labels run from 0 to %u)", unsigned{label}, item_kind(tag_in_hand()),
                 LABEL_COUNT - 1u);
    fatal(MSG_TOO_MANY_LABELS, driver.input_name);
}
