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
//
// Units are compared in parallel, one worker a core, each unit by itself;
// the report is put together in the project's order afterwards, so that its
// bytes are the same for any number of workers, and a unit that cannot be
// read ends the report with its own words, as the first such unit in order.
#include "tools/compare/compare.h"
#include "tools/file_io.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>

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
bool read_object(const std::string& path, Bytes& bytes, bool& present, bool missing_ok, std::string& errors) {
    errno = 0;
    present = read_whole_file(path.c_str(), bytes);
    if (present || (missing_ok && errno == ENOENT)) return true;
    errors += "vesko-diff: cannot read " + path + ": " + (errno != 0 ? std::strerror(errno) : "not a regular file") + "\n";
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
bool list_object(const std::string& path, const Bytes& bytes, std::vector<ModuleView>& views, std::string& errors) {
    std::string foreign = foreign_file_kind(bytes.data(), std::min(bytes.size(), FILE_KIND_HEAD));
    if (!foreign.empty()) {
        errors += "vesko-diff: " + path + ": " + foreign + "\n";
        return false;
    }
    std::string listing;
    if (!list_file(bytes, listing, views)) {
        std::vector<DamageLine> damage = damage_report(listing);
        if (damage.empty()) damage.push_back({"", "vesko-list reports it as damaged"});
        std::string place = damage[0].place.empty() ? "" : " at " + damage[0].place;
        errors += "vesko-diff: " + path + ": damaged" + place + ": " + damage[0].text + "\n";
        return false;
    }
    for (const ModuleView& view : views)
        if (!view.complete) {
            errors += "vesko-diff: " + path + ": module \"" + view.name +
                      "\" holds more data than can be compared "
                      "(expanded iterated data, bytes or fix-up places past what is kept)\n";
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

// One unit's part of the report, made by whichever worker takes it.
struct UnitResult {
    bool listed = false; // a unit with an original object: it has its part
    Json json;           // its part of "units"
    Measures measures;   // its counts, for the project's measures
    std::string errors;  // the lines that end the report at this unit; "" when none
};

// Scores one unit of the project; `errors` says why when it cannot be read.
void report_unit(const std::string& project, const Json& unit, size_t index, const OConverter& convert,
                 UnitResult& result) {
    std::string fault = unit_fault(unit, index);
    if (!fault.empty()) {
        result.errors = "vesko-diff: " + project + ": not a project: " + fault + "\n";
        return;
    }
    std::string name = text_field(unit, "name"), target = text_field(unit, "target_path"),
                base = text_field(unit, "base_path");
    // A unit with no original object has nothing to match.
    if (target.empty()) return;
    std::string target_file = project_path(project, target), base_file = project_path(project, base);
    Bytes target_bytes, base_bytes;
    bool target_present = false, base_present = false;
    std::string& errors = result.errors;
    if (!read_object(target_file, target_bytes, target_present, false, errors)) return;
    if (!base.empty() && !read_object(base_file, base_bytes, base_present, true, errors)) return;
    // An O file beside OMF is compared as the module vesko writes for it.
    if (base_present && holds_o_file(target_bytes) != holds_o_file(base_bytes)) {
        bool target_o = holds_o_file(target_bytes);
        Bytes& o_file = target_o ? target_bytes : base_bytes;
        Bytes module;
        if (!convert(target_o ? target_file : base_file, o_file, module, errors)) return;
        o_file = std::move(module);
    }
    std::vector<ModuleView> target_views, base_views;
    if (!list_object(target_file, target_bytes, target_views, errors)) return;
    if (base_present && !list_object(base_file, base_bytes, base_views, errors)) return;
    result.json = unit_json(name, score_unit(target_views, base_views), result.measures);
    result.listed = true;
}

// Every unit scored by `jobs` workers, each taking the next unit not yet
// taken; once a unit fails, the units after it are left alone. The calling
// thread is one of them; where no more can be started (a build without
// threads), it scores what the started ones leave, with the same results.
std::vector<UnitResult> report_units(const std::string& project, const Json& units, unsigned jobs,
                                     const OConverter& convert) {
    std::vector<UnitResult> results(units.size());
    std::atomic<size_t> next{0}, first_failure{SIZE_MAX};
    auto work = [&]() {
        for (size_t index; (index = next++) < results.size();) {
            if (index > first_failure) continue;
            report_unit(project, units[index], index, convert, results[index]);
            if (results[index].errors.empty()) continue;
            size_t seen = first_failure;
            while (index < seen && !first_failure.compare_exchange_weak(seen, index)) {
            }
        }
        release_decoders();
    };
    unsigned workers = jobs != 0 ? jobs : std::max(1u, std::thread::hardware_concurrency());
    workers = static_cast<unsigned>(std::min<size_t>(workers, std::max<size_t>(results.size(), 1)));
    std::vector<std::thread> threads;
    try {
        for (unsigned k = 1; k < workers; ++k) threads.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
    for (std::thread& thread : threads) thread.join();
    return results;
}

} // namespace

int write_report(const char* project, unsigned jobs, std::FILE* out, const OConverter& convert) {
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
    std::vector<UnitResult> results = report_units(project, config["units"], jobs, convert);
    Measures all;
    Json units = Json::array();
    for (UnitResult& result : results) {
        if (!result.errors.empty()) {
            std::fputs(result.errors.c_str(), stderr);
            return 2;
        }
        if (!result.listed) continue;
        units.push_back(std::move(result.json));
        add_measures(all, result.measures);
    }
    Json report = {{"measures", measures_json(all)}, {"units", units}, {"version", REPORT_VERSION}};
    std::string text = report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    return 0;
}

// ---- --report-changes ------------------------------------------------------------

namespace {

constexpr const char* MEASURE_KEYS[] = {"fuzzy_match_percent", "total_code", "matched_code", "matched_code_percent",
                                        "total_data", "matched_data", "matched_data_percent", "total_functions",
                                        "matched_functions", "matched_functions_percent", "total_units"};

// A figure of a report, written as a number or, for 64-bit counts, a
// string; proto3's JSON leaves out a figure that is 0.
double figure(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return 0;
    if (found->is_number()) return found->get<double>();
    if (found->is_string()) return std::strtod(found->get<std::string>().c_str(), nullptr);
    return 0;
}

const Json& member(const Json& object, const char* key) {
    static const Json NONE = Json::object();
    auto found = object.find(key);
    return found != object.end() && found->is_object() ? *found : NONE;
}

bool same_measures(const Json& a, const Json& b) {
    for (const char* key : MEASURE_KEYS)
        if (figure(a, key) != figure(b, key)) return false;
    return true;
}

// The named entries of `list` (units, sections, functions) by name, the
// first of a name standing for it; entries without a name are passed over.
std::map<std::string, const Json*> by_name(const Json& list) {
    std::map<std::string, const Json*> named;
    if (!list.is_array()) return named;
    for (const Json& item : list)
        if (item.is_object() && item.contains("name") && item["name"].is_string())
            named.emplace(item["name"].get<std::string>(), &item);
    return named;
}

// Calls `visit(name, from, to)` for each name of two lists: the new list's
// in its order, then those only in the old one, `from` or `to` nullptr
// where a list has none of the name.
template <typename Visit>
void pair_by_name(const Json& old_list, const Json& new_list, Visit visit) {
    std::map<std::string, const Json*> old_items = by_name(old_list), new_items = by_name(new_list);
    for (const Json* list : {&new_list, &old_list}) {
        if (!list->is_array()) continue;
        for (const Json& item : *list) {
            if (!item.is_object() || !item.contains("name") || !item["name"].is_string()) continue;
            std::string name = item["name"].get<std::string>();
            auto old_item = old_items.find(name), new_item = new_items.find(name);
            if (list == &new_list && new_item->second == &item)
                visit(name, old_item == old_items.end() ? nullptr : old_item->second, &item);
            else if (list == &old_list && new_item == new_items.end() && old_item->second == &item)
                visit(name, &item, nullptr);
        }
    }
}

Json item_info(const Json& item) {
    return {{"fuzzy_match_percent", static_cast<float>(figure(item, "fuzzy_match_percent"))},
            {"size", std::to_string(static_cast<uint64_t>(figure(item, "size")))}};
}

// The items of one kind whose percentage or size differ: `from` left out
// for an item that is new, `to` for one that is gone.
Json changed_items(const Json& old_list, const Json& new_list) {
    Json changes = Json::array();
    pair_by_name(old_list, new_list, [&changes](const std::string& name, const Json* from, const Json* to) {
        Json change = {{"name", name}};
        if (from != nullptr) change["from"] = item_info(*from);
        if (to != nullptr) change["to"] = item_info(*to);
        if (from == nullptr || to == nullptr || change["from"] != change["to"]) changes.push_back(std::move(change));
    });
    return changes;
}

// A unit's changes; an empty object when nothing of it changed.
Json changed_unit(const std::string& name, const Json* from, const Json* to) {
    static const Json NONE = Json::object();
    const Json& old_unit = from != nullptr ? *from : NONE;
    const Json& new_unit = to != nullptr ? *to : NONE;
    Json sections = changed_items(old_unit.value("sections", Json::array()), new_unit.value("sections", Json::array()));
    Json functions =
        changed_items(old_unit.value("functions", Json::array()), new_unit.value("functions", Json::array()));
    const Json &old_measures = member(old_unit, "measures"), &new_measures = member(new_unit, "measures");
    if (from != nullptr && to != nullptr && same_measures(old_measures, new_measures) && sections.empty() &&
        functions.empty())
        return Json::object();
    Json unit = {{"name", name}};
    if (from != nullptr) unit["from"] = old_measures;
    if (to != nullptr) unit["to"] = new_measures;
    unit["sections"] = std::move(sections);
    unit["functions"] = std::move(functions);
    return unit;
}

// Reads a report; false with the reason on standard error.
bool read_report(const char* name, Json& report) {
    Bytes bytes;
    errno = 0;
    if (!read_whole_file(name, bytes)) {
        std::fprintf(stderr, "vesko-diff: cannot read %s: %s\n", name,
                     errno != 0 ? std::strerror(errno) : "not a regular file");
        return false;
    }
    report = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!report.is_discarded() && report.is_object() && report.contains("units") && report["units"].is_array())
        return true;
    std::fprintf(stderr, "vesko-diff: %s: not a report: JSON with an array \"units\" is needed\n", name);
    return false;
}

} // namespace

int write_report_changes(const char* old_report, const char* new_report, std::FILE* out) {
    Json from, to;
    bool read = read_report(old_report, from);
    if (!read_report(new_report, to) || !read) return 2;
    Json units = Json::array();
    pair_by_name(from["units"], to["units"], [&units](const std::string& name, const Json* a, const Json* b) {
        Json unit = changed_unit(name, a, b);
        if (!unit.empty()) units.push_back(std::move(unit));
    });
    Json changes = {{"from", member(from, "measures")}, {"to", member(to, "measures")}, {"units", units}};
    std::string text = changes.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    return 0;
}
