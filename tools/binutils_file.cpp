// The files that vesko-objdump and vesko-nm read: an OMF module or library,
// told apart by its bytes as vesko-list tells them, read once for its
// damage and its views (twice for a file of several modules).
#include "tools/file_io.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t DAMAGE_LINES_SHOWN = 3; // damage lines told for one file

void tell_damage(const char* program, const char* name, const ViewSink& listing) {
    std::vector<DamageLine> damage = damage_report(listing.text);
    if (damage.empty()) damage.push_back({"", "vesko-list reports it as damaged"});
    for (size_t k = 0; k < damage.size() && k < DAMAGE_LINES_SHOWN; ++k) {
        std::string place = damage[k].place.empty() ? "" : " at " + damage[k].place;
        std::fprintf(stderr, "%s: %s: damaged%s: %s\n", program, name, place.c_str(),
                     damage[k].text.c_str());
    }
}

// Where the walk over a file of one module keeps its view, so that the file is read once.
int walk(const char* program, const char* name, FileWindow& file,
         const std::function<void(bool library)>& opened, const ModuleVisit& visit) {
    bool library = is_omf_library(file);
    if (!library && !is_omf_file(file)) {
        if (is_o_file(file))
            std::fprintf(
                stderr,
                "%s: %s: an O file, not an OMF module or library: vesko converts it to one\n",
                program, name);
        else
            std::fprintf(stderr, "%s: %s: file format not recognized\n", program, name);
        return 1;
    }
    ViewSink listing;
    listing.damage_only = true;
    listing.damage_places = true;
    listing.damage_kept = DAMAGE_LINES_SHOWN;
    ModuleView only;
    ModulePlace only_place;
    size_t modules = 0;
    ModuleVisit keep = [&](ModuleView& view, const ModulePlace& place) {
        if (++modules == 1) {
            only = std::move(view);
            only_place = place;
        } else {
            only = ModuleView{};
        }
    };
    bool clean = list_file(file, listing, &keep);
    if (!clean) tell_damage(program, name, listing);
    opened(library);
    if (modules == 1)
        visit(only, only_place);
    else
        view_file(file, visit);
    return clean ? 0 : 1;
}

} // namespace

int read_binutils_file(const char* program, const char* name,
                       const std::function<void(bool library)>& opened, const ModuleVisit& visit) {
    FileWindow file;
    errno = 0;
    if (!open_window(name, file)) {
        const char* reason = errno != 0 ? std::strerror(errno) : "not a regular file";
        std::fprintf(stderr, "%s: cannot read %s: %s\n", program, name, reason);
        return 1;
    }
    std::string foreign = foreign_file_kind(file);
    int status = 1;
    if (!foreign.empty())
        std::fprintf(stderr, "%s: %s: %s\n", program, name, foreign.c_str());
    else
        status = walk(program, name, file, opened, visit);
    if (!close_window(file)) {
        std::fprintf(stderr, "%s: cannot read %s: a read of it failed\n", program, name);
        status = 1;
    }
    return status;
}
