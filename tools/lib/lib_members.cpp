// What becomes a member. OMF modules are kept byte for byte; an O file is
// converted by the converter's member mode into one module per O module,
// which are then read back like any other OMF file.
#include "tools/lib/library.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "driver/driver.h"
#include "platform/platform.h"
#include "tools/file_io.h"
#include "tools/omf/omf_records.h"

namespace {

// The converter's output, to delete when the converter ends the process.
std::string conversion_scratch;

void forget_scratch(int) {
    forget_open_files();
    if (!conversion_scratch.empty()) remove_file(conversion_scratch);
    std::fflush(nullptr);
}

bool opens_module(const Bytes& file, size_t at) {
    return at < file.size() && (file[at] == REC_THEADR || file[at] == REC_LHEADR);
}

// Damage, as vesko-list reports it, line by line under the file's name,
// each with its place: the record's offset and name.
bool refuse_damage(const char* name, const std::string& listing) {
    std::vector<DamageLine> damage = damage_report(listing);
    for (const DamageLine& line : damage)
        lib_say(std::string(name) + ": " + (line.place.empty() ? "" : line.place + ": ") + line.text);
    if (damage.empty()) lib_say(std::string(name) + ": damaged OMF; vesko-list shows where");
    lib_say(std::string(name) + ": refused: damaged OMF");
    return false;
}

// One module from `at`, its bytes up to and with its MODEND.
LibMember take_module(const Bytes& file, FileWindow& window, size_t& at, size_t end) {
    ViewSink scratch;
    scratch.discard = true;
    OmfListing listing = new_listing(window, scratch);
    size_t start = at;
    list_module_records(listing, at, end);
    ModuleView view = take_view(listing);
    return {view.name, Bytes(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(at)),
            linker_names(view), comdat_names(view)};
}

bool members_from_omf(const char* name, const Bytes& file, std::vector<LibMember>& out) {
    std::string listing;
    if (!list_omf_file(file, listing)) return refuse_damage(name, listing);
    size_t at = 0;
    FileWindow window = window_over(file);
    do out.push_back(take_module(file, window, at, file.size()));
    while (opens_module(file, at));
    return true;
}

bool members_from_o_file(const char* name, const std::string& scratch, std::vector<LibMember>& out) {
    conversion_scratch = scratch;
    guard_temporary(scratch);
    reset_run();
    report_route = ReportRoute{"vesko-lib: ", true};
    set_process_end_hook(forget_scratch);
    int status = run_member_conversion(name, scratch.c_str());
    set_process_end_hook(nullptr);
    Bytes converted;
    bool read = status == 0 && read_whole_file(scratch.c_str(), converted);
    remove_file(scratch);
    release_temporary();
    conversion_scratch.clear();
    if (status != 0) {
        lib_say(std::string(name) + ": refused: vesko counted errors in it");
        return false;
    }
    if (!read) {
        lib_say(scratch + ": cannot read back what vesko wrote");
        return false;
    }
    return members_from_omf(name, converted, out);
}

// An O file may open with the byte of a module header record, as a bytes
// item; it is OMF when the whole file reads as OMF.
bool is_omf_module_file(const Bytes& file) {
    if (file.empty()) return false;
    if (file[0] == REC_THEADR) return true;
    if (file[0] != REC_LHEADR) return false;
    std::string listing;
    return list_omf_file(file, listing);
}

} // namespace

std::vector<std::string> linker_names(const ModuleView& view) {
    std::vector<std::string> names;
    for (const ViewSymbol& symbol : view.symbols)
        if (symbol.kind == 'T' || symbol.kind == 'D' || symbol.kind == 'A' || symbol.kind == 'M' ||
            symbol.kind == 'I')
            names.push_back(symbol.name);
    return names;
}

std::vector<std::string> comdat_names(const ModuleView& view) {
    std::vector<std::string> names;
    for (const ViewSymbol& symbol : view.symbols)
        if (symbol.kind == 'M') names.push_back(symbol.name);
    return names;
}

bool members_from_library(const char* name, const Bytes& file, std::vector<LibMember>& out) {
    std::string listing;
    std::vector<ModuleView> views;
    if (!list_file(file, listing, views)) return refuse_damage(name, listing);
    FileWindow window = window_over(file);
    size_t page = (file[1] | file[2] << 8) + 3u;
    size_t at = page;
    while (at < file.size() && opens_module(file, at)) {
        out.push_back(take_module(file, window, at, file.size()));
        at = (at + page - 1) / page * page;
    }
    return true;
}

bool members_from_file(const char* name, const std::string& scratch, std::vector<LibMember>& out) {
    Bytes file;
    if (!read_whole_file(name, file)) {
        lib_say(std::string(name) + ": cannot read: " + std::strerror(errno));
        return false;
    }
    if (is_omf_library(file)) return members_from_library(name, file, out);
    if (is_omf_module_file(file)) return members_from_omf(name, file, out);
    std::string foreign = foreign_file_kind(file.data(), std::min(file.size(), FILE_KIND_HEAD));
    if (!foreign.empty()) {
        lib_say(std::string(name) + ": " + foreign + "; a library holds OMF modules and O files");
        return false;
    }
    return members_from_o_file(name, scratch, out);
}
