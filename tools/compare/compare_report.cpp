// --report: how much of a project matches, unit by unit, as the progress
// sites of decompilation projects read it. The project names each unit's
// original object (target_path) and the rebuilt one (base_path), paths
// from the project file's folder; the report has the shape of objdiff's
// report.json: per unit its measures, its sections and its functions, and
// the measures of all units together. As proto3's JSON spells them, 64-bit
// counts are strings, 32-bit counts and percentages numbers.
//
// A unit's measures count OLD's ranges (the target's): a code range is a
// function, its bytes code; a data range's bytes are data. A range counts
// as matched only when it is the same to a linker; the fuzzy percentage is
// the functions' percentages weighted by their bytes of code (for a unit
// without code, its share of matching data). A unit whose
// rebuilt object does not exist yet scores 0.
#include "tools/compare/compare.h"
#include "tools/file_io.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace {

// Keys in the order written; percentages as single floats, as report.proto has them.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, float>;

constexpr unsigned REPORT_VERSION = 2; // the version of report.json's shape that this writes

// The counts behind a unit's or the project's measures.
struct Measures {
    double fuzzy_weighted = 0; // each function's percentage times its bytes
    uint64_t total_code = 0, matched_code = 0;
    uint64_t total_data = 0, matched_data = 0;
    uint32_t total_functions = 0, matched_functions = 0;
    uint32_t total_units = 0;
};

void add_measures(Measures& sum, const Measures& more) {
    sum.fuzzy_weighted += more.fuzzy_weighted;
    sum.total_code += more.total_code;
    sum.matched_code += more.matched_code;
    sum.total_data += more.total_data;
    sum.matched_data += more.matched_data;
    sum.total_functions += more.total_functions;
    sum.matched_functions += more.matched_functions;
    sum.total_units += more.total_units;
}

float share(uint64_t part, uint64_t whole) {
    return whole == 0 ? 100.0f : static_cast<float>(100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

Json measures_json(const Measures& m) {
    return {
        // Without code, the share of data that matches: an unbuilt unit of data alone scores 0 too.
        {"fuzzy_match_percent", m.total_code == 0 ? share(m.matched_data, m.total_data)
                                                  : static_cast<float>(m.fuzzy_weighted / static_cast<double>(m.total_code))},
        {"total_code", std::to_string(m.total_code)},
        {"matched_code", std::to_string(m.matched_code)},
        {"matched_code_percent", share(m.matched_code, m.total_code)},
        {"total_data", std::to_string(m.total_data)},
        {"matched_data", std::to_string(m.matched_data)},
        {"matched_data_percent", share(m.matched_data, m.total_data)},
        {"total_functions", m.total_functions},
        {"matched_functions", m.matched_functions},
        {"matched_functions_percent", share(m.matched_functions, m.total_functions)},
        {"total_units", m.total_units},
    };
}

Json item_json(const std::string& name, uint64_t size, double percent) {
    return {{"name", name}, {"size", std::to_string(size)}, {"fuzzy_match_percent", static_cast<float>(percent)}};
}

// A unit's ranges counted, with its sections (segments) and functions.
Json unit_json(const std::string& name, const std::vector<RangeScore>& ranges, Measures& measures) {
    measures.total_units = 1;
    Json sections = Json::array(), functions = Json::array();
    std::vector<std::string> order;
    std::map<std::string, std::pair<uint64_t, double>> by_section; // bytes, weighted percentage
    for (const RangeScore& range : ranges) {
        if (!range_listed(range)) continue;
        double percent = score_percent(range);
        if (!by_section.count(range.segment)) order.push_back(range.segment);
        by_section[range.segment].first += range.size;
        by_section[range.segment].second += percent * static_cast<double>(range.size);
        if (range.code) {
            functions.push_back(item_json(range_name(range), range.size, percent));
            ++measures.total_functions;
            measures.total_code += range.size;
            measures.fuzzy_weighted += percent * static_cast<double>(range.size);
            if (range.same) {
                ++measures.matched_functions;
                measures.matched_code += range.size;
            }
        } else {
            measures.total_data += range.size;
            if (range.same) measures.matched_data += range.size;
        }
    }
    for (const std::string& section : order) {
        auto [size, weighted] = by_section[section];
        sections.push_back(item_json(section, size, size == 0 ? 100.0 : weighted / static_cast<double>(size)));
    }
    return {{"name", name}, {"measures", measures_json(measures)}, {"sections", sections}, {"functions", functions}};
}

// A path of the project, from the project file's folder unless it is absolute.
std::string project_path(const std::string& project, const std::string& path) {
    bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
    size_t slash = project.find_last_of("/\\");
    if (absolute || slash == std::string::npos) return path;
    return project.substr(0, slash + 1) + path;
}

// Reads one object's bytes; false with the reason on standard error. A
// rebuilt object that does not exist yet (`missing_ok`) is read as absent.
bool read_object(const std::string& path, Bytes& bytes, bool& present, bool missing_ok) {
    errno = 0;
    present = read_whole_file(path.c_str(), bytes);
    if (present || (missing_ok && errno == ENOENT)) return true;
    std::fprintf(stderr, "vesko-diff: cannot read %s: %s\n", path.c_str(),
                 errno != 0 ? std::strerror(errno) : "not a regular file");
    return false;
}

bool holds_o_file(const Bytes& bytes) {
    FileWindow window = window_over(bytes);
    bool o_file = !bytes.empty() && foreign_file_kind(bytes.data(), std::min(bytes.size(), FILE_KIND_HEAD)).empty() &&
                  is_o_file(window);
    close_window(window);
    return o_file;
}

// Lists one object into its modules; false with the reason on standard error.
bool list_object(const std::string& path, const Bytes& bytes, std::vector<ModuleView>& views) {
    std::string foreign = foreign_file_kind(bytes.data(), std::min(bytes.size(), FILE_KIND_HEAD));
    if (!foreign.empty()) {
        std::fprintf(stderr, "vesko-diff: %s: %s\n", path.c_str(), foreign.c_str());
        return false;
    }
    std::string listing;
    if (!list_file(bytes, listing, views)) {
        std::vector<DamageLine> damage = damage_report(listing);
        if (damage.empty()) damage.push_back({"", "vesko-list reports it as damaged"});
        std::string place = damage[0].place.empty() ? "" : " at " + damage[0].place;
        std::fprintf(stderr, "vesko-diff: %s: damaged%s: %s\n", path.c_str(), place.c_str(), damage[0].text.c_str());
        return false;
    }
    for (const ModuleView& view : views)
        if (!view.complete) {
            std::fprintf(stderr,
                         "vesko-diff: %s: module \"%s\" holds more data than can be compared "
                         "(expanded iterated data, bytes or fix-up places past what is kept)\n",
                         path.c_str(), view.name.c_str());
            return false;
        }
    return true;
}

// The ranges of the target's modules, each scored against the rebuilt
// module of its name (the only one against the only one); a module with
// none scores 0.
std::vector<RangeScore> score_unit(const std::vector<ModuleView>& target, const std::vector<ModuleView>& base) {
    std::vector<RangeScore> ranges;
    CompareOptions options = {true};
    ModuleView none;
    for (const ModuleView& module : target) {
        const ModuleView* other = target.size() == 1 && base.size() == 1 ? &base[0] : nullptr;
        for (size_t j = 0; other == nullptr && j < base.size(); ++j)
            if (base[j].name == module.name) other = &base[j];
        ModuleDiff diff;
        DiffSummary summary;
        compare_modules(module, other != nullptr ? *other : none, options, diff, summary);
        for (RangeScore& range : diff.ranges) {
            if (other == nullptr) {
                range.matched = 0;
                range.same = false;
            }
            ranges.push_back(std::move(range));
        }
    }
    return ranges;
}

std::string text_field(const Json& unit, const char* key) {
    auto found = unit.find(key);
    return found != unit.end() && found->is_string() ? found->get<std::string>() : "";
}

// What makes a unit no unit of a project: "" when it is one. A unit is an
// object whose name and paths, where given, are strings; one of another
// shape would otherwise be passed over and the report would read as whole.
std::string unit_fault(const Json& unit, size_t index) {
    std::string which = "unit " + std::to_string(index + 1);
    if (!unit.is_object()) return which + " is not an object";
    for (const char* key : {"name", "target_path", "base_path"}) {
        auto found = unit.find(key);
        if (found != unit.end() && !found->is_string() && !found->is_null())
            return which + "'s \"" + key + "\" is not a string";
    }
    return "";
}

} // namespace

int write_report(const char* project, std::FILE* out, const OConverter& convert) {
    Bytes bytes;
    errno = 0;
    if (!read_whole_file(project, bytes)) {
        std::fprintf(stderr, "vesko-diff: cannot read %s: %s\n", project,
                     errno != 0 ? std::strerror(errno) : "not a regular file");
        return 2;
    }
    Json config = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (config.is_discarded() || !config.is_object() || !config.contains("units") || !config["units"].is_array()) {
        std::fprintf(stderr, "vesko-diff: %s: not a project: JSON with an array \"units\" is needed\n", project);
        return 2;
    }
    Measures all;
    Json units = Json::array();
    for (size_t index = 0; index < config["units"].size(); ++index) {
        const Json& unit = config["units"][index];
        std::string fault = unit_fault(unit, index);
        if (!fault.empty()) {
            std::fprintf(stderr, "vesko-diff: %s: not a project: %s\n", project, fault.c_str());
            return 2;
        }
        std::string name = text_field(unit, "name"), target = text_field(unit, "target_path"),
                    base = text_field(unit, "base_path");
        // A unit with no original object has nothing to match.
        if (target.empty()) continue;
        std::string target_file = project_path(project, target), base_file = project_path(project, base);
        Bytes target_bytes, base_bytes;
        bool target_present = false, base_present = false;
        if (!read_object(target_file, target_bytes, target_present, false)) return 2;
        if (!base.empty() && !read_object(base_file, base_bytes, base_present, true)) return 2;
        // An O file beside OMF is compared as the module vesko writes for it.
        if (base_present && holds_o_file(target_bytes) != holds_o_file(base_bytes)) {
            bool target_o = holds_o_file(target_bytes);
            Bytes& o_file = target_o ? target_bytes : base_bytes;
            Bytes module;
            if (!convert(target_o ? target_file : base_file, o_file, module)) return 2;
            o_file = std::move(module);
        }
        std::vector<ModuleView> target_views, base_views;
        if (!list_object(target_file, target_bytes, target_views)) return 2;
        if (base_present && !list_object(base_file, base_bytes, base_views)) return 2;
        Measures measures;
        units.push_back(unit_json(name, score_unit(target_views, base_views), measures));
        add_measures(all, measures);
    }
    Json report = {{"measures", measures_json(all)}, {"units", units}, {"version", REPORT_VERSION}};
    std::string text = report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    return 0;
}
