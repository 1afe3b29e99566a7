// The input window, through which both passes read the O file in blocks of
// READ_SIZE bytes, and the module loop that runs one pass.
#include <cstdint>
#include <cstring>

#include "driver/driver.h"
#include "input/o_format.h"
#include "input/symbols.h"
#include "omf/members.h"
#include "omf/streams.h"
#include "platform/platform.h"

InputWindow window;

namespace {

// Where a pass starts depends on what has been read so far: nothing (open
// the file), one read (the whole file is still in the window), or more
// (rewind and read again).
void start_pass() {
    if (window.fill_count == 0) {
        driver.input_handle = file_open_read(driver.input_name);
        if (driver.input_handle < 0) cannot_open_input();
        window.read_pos = window.data_end = WINDOW_MARK;
        window.bytes_read = 0;
    } else if (window.fill_count == 1) {
        window.read_pos = 0;
    } else {
        if (file_rewind(driver.input_handle) < 0) fatal_file(MSG_CANNOT_SEEK, driver.input_name);
        window.read_pos = window.data_end = WINDOW_MARK;
        window.bytes_read = 0;
    }
    window.module_number = 0;
}

// After an IT_END: the data's end, or the end mark, ends the pass.
bool more_modules() {
    if (window.read_pos >= window.data_end) fill_window();
    if (window.read_pos < window.data_end && window.buffer[window.read_pos] == END_MARK)
        window.read_pos = window.data_end;
    return window.read_pos < window.data_end;
}

// A skipped item that runs past the window's data, its tag read.
void skip_item_from_file(uint8_t tag) {
    window.item_start = window.read_pos - 1;
    if (tag == IT_SKIP_WORD) return skip_bytes(2);
    if (tag == IT_SKIP_STRING_WORD) return skip_string_word();
    if (tag >= IT_SKIP_STRING) return skip_string();
    skip_block();
}

// The bytes ahead of `dropped` leave the buffer: the item in hand moves
// down with the rest, and its tag is kept when it goes.
void keep_item_start(uint32_t dropped) {
    if (window.item_start < window.data_end && window.item_start < dropped)
        window.item_tag = window.buffer[window.item_start];
    window.item_start -= dropped;
}

} // namespace

namespace {

// Member mode's module loop: each O module between its share's or its
// member's beginning and end. A loop of its own, so that the one-module
// loop stays as tight as it was.
[[gnu::noinline]] void run_member_pass(int pass) {
    do {
        ++window.module_number;
        clear_label_maps();
        if (pass == 1) {
            begin_share();
            pass_one_module();
            end_share();
        } else {
            begin_member();
            pass_two_module();
            end_member();
        }
    } while (more_modules());
}

} // namespace

void run_pass(int pass) {
    start_pass();
    if (members.active) {
        run_member_pass(pass);
    } else {
        do {
            ++window.module_number;
            clear_label_maps();
            if (pass == 1) pass_one_module();
            else pass_two_module();
        } while (more_modules());
    }
    if (pass == 1) finish_pass_one();
}

void fill_window() {
    if (window.data_end < WINDOW_MARK) return;
    uint32_t kept = 0;
    uint32_t dropped = window.data_end;
    if (window.read_pos < window.data_end) {
        kept = window.data_end - window.read_pos;
        dropped = window.read_pos;
        std::memmove(window.buffer, window.buffer + window.read_pos, kept);
    }
    keep_item_start(dropped);
    int got = file_read(driver.input_handle, window.buffer + kept, static_cast<int>(READ_SIZE));
    if (got < 0) fatal_file(MSG_CANNOT_READ, driver.input_name);
    ++window.fill_count;
    window.bytes_read += static_cast<uint32_t>(got);
    window.data_end = kept + static_cast<uint32_t>(got);
    window.read_pos = 0;
}

uint8_t next_general_tag(int pass) {
    const uint8_t* buffer = window.buffer;
    uint32_t pos = window.read_pos;
    for (;;) {
        uint32_t end = window.data_end;
        if (end - pos < LOOKAHEAD) {
            window.read_pos = pos;
            fill_window();
            window.item_start = window.read_pos; // no item begun: data ending here has no end item
            need_bytes(1);
            pos = window.read_pos;
            end = window.data_end;
        }
        uint8_t tag = buffer[pos];
        uint32_t room = end - pos - 1;
        uint32_t size = 0;
        if (is_skipped_kind(tag)) {
            size = skipped_size(buffer + pos + 1, room, tag);
            if (size == 0) { // an item the window's data ends inside
                window.read_pos = pos + 1;
                skip_item_from_file(tag);
                pos = window.read_pos;
                continue;
            }
        } else if (tag == IT_NAME && pass == 1) {
            size = bind_known_short_name(buffer + pos + 1, room);
        } else if (tag == IT_NAME) {
            size = hold_short_name(buffer + pos + 1, room);
        }
        if (size == 0) {
            window.read_pos = pos + 1;
            window.item_start = pos;
            return tag;
        }
        pos += 1 + size;
    }
}

void refill_for(uint32_t count) {
    fill_window();
    if (window.data_end - window.read_pos < count) refuse_cut_item();
}

// A string near the window's end, or past it: look for its NUL block by
// block.
void skip_long_string() {
    for (;;) {
        need_bytes(1);
        const uint8_t* from = window.buffer + window.read_pos;
        const void* nul = std::memchr(from, 0, window.data_end - window.read_pos);
        if (nul != nullptr) {
            window.read_pos += static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - from) + 1;
            return;
        }
        window.read_pos = window.data_end;
    }
}

// Bytes to step over that run past the window.
void skip_long_bytes(uint32_t count) {
    while (count > 0) {
        need_bytes(1);
        uint32_t here = window.data_end - window.read_pos;
        if (here > count) here = count;
        window.read_pos += here;
        count -= here;
    }
}
