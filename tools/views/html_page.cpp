// --html: the comparison as one page that a browser shows on its own: its
// styles inline, no script, and a content-security policy that forbids
// every load. It is written as the comparison goes, a module pair at a
// time, and what belongs at its top (the overall match and the table of
// ranges, which need every pair) is written last and put first by the
// styles: the body is a column whose parts say their order.
//
// Each range is its own table: a matched one folded in <details>, a
// differing one open; only the open ones take the browser's layout, and
// those out of view not even that (content-visibility). The columns'
// headings are one table of the same widths that stays in view. Every
// text from a file passes html_text.
#include "tools/tools.h"

#include <algorithm>

namespace {

const char PAGE_STYLE[] =
    "body{font:14px/1.35 monospace;margin:0 2em 1em;color:#1f2328;background:#fff;"
    "display:flex;flex-direction:column}"
    "h1{order:0;font-size:1.3em}#summary{order:1}#columns{order:2}main{order:3}p.end{order:4}"
    "h2{font-size:1.1em;margin-top:1.5em}p.summary{font-weight:bold}"
    "table{border-collapse:collapse}"
    "#summary td,#summary th{padding:0 .8em 0 0;text-align:left}#summary td.n{text-align:right}"
    "#summary tr.d td:last-child{color:#b31d28;font-weight:bold}#summary tr.s td:last-child{color:#22863a}"
    "#columns{position:sticky;top:0;background:#fff;border-bottom:1px solid #d0d7de;z-index:1;font-weight:bold}"
    "#columns,div.s{display:grid;grid-template-columns:minmax(0,1fr) 2em minmax(0,1fr)}"
    "#columns span,pre{margin:0;padding:0 .5em;overflow:hidden;text-overflow:ellipsis;font:inherit}"
    "pre.m{padding:0;text-align:center;color:#57606a}"
    "main section>div,main details{content-visibility:auto;contain-intrinsic-size:auto 3em}"
    "main h3,main details>summary{background:#ddf4ff;font-weight:bold;margin:0;padding:.15em .5em;font-size:1em}"
    "main details>summary{cursor:pointer;background:#f6f8fa;font-weight:normal}"
    "div.h{color:#57606a;font-style:italic;padding:.3em .5em 0}div.h a{font-style:normal}"
    "span.o{background:#ffebe9}span.n{background:#dafbe1}"
    "del,ins{text-decoration:none}del{background:#ff8182}ins{background:#4ac26b}"
    "ul.changes{padding-left:1.2em}";

void put_pieces(const std::vector<DiffPiece>& pieces, const char* highlight, std::string& html) {
    for (const DiffPiece& piece : pieces) {
        bool marked = piece.differs && highlight != nullptr;
        if (marked) html.append("<").append(highlight).append(">");
        html += html_text(piece.text);
        if (marked) html.append("</").append(highlight).append(">");
    }
}

std::string pieces_html(const std::vector<DiffPiece>& pieces) {
    std::string html;
    put_pieces(pieces, nullptr, html);
    return html;
}

std::string anchor(size_t module, size_t range) {
    return "r" + std::to_string(module) + "-" + std::to_string(range);
}

std::string block_anchor(size_t block) { return "b" + std::to_string(block); }

std::string share_text(uint64_t matched, uint64_t total) {
    if (total == 0) return "none";
    double percent = 100.0 * static_cast<double>(matched) / static_cast<double>(total);
    return percent_text(percent) + " (" + std::to_string(matched) +
           " of " + std::to_string(total) + " bytes)";
}

// `code 98.2% (1234 of 1256 bytes), data 100.0% (...)`
std::string match_text(const MatchShare& share) {
    return "code " + share_text(share.matched_code, share.code) + ", data " +
           share_text(share.matched_data, share.data);
}

std::string count_matched(size_t count) {
    return std::to_string(count) + (count == 1 ? " matched range" : " matched ranges");
}

// A range's heading: where the table of ranges links to.
std::string range_heading(const RangeScore& range, const std::string& id) {
    return "<span id=\"" + id + "\">" + html_text(range.segment) + ": " + html_text(range_name(range)) + " " +
           percent_text(score_percent(range)) + "</span>";
}

// A stretch of a range's rows: OLD, the marks and NEW as three columns of
// lines, which line up as every line is one row. A page of many thousand
// rows is then a few text nodes a stretch, not a few elements a row.
struct Columns {
    std::string old_side; // OLD's lines
    std::string marks;    // sdiff's mark of each row, or nothing
    std::string new_side; // NEW's lines
};

void put_side(const std::vector<DiffPiece>& pieces, char mark, const char* changed, const char* highlight,
              std::string& html) {
    if (mark != ' ' && !pieces.empty()) html.append("<span class=").append(changed).append(">");
    put_pieces(pieces, mark == '|' ? highlight : nullptr, html);
    if (mark != ' ' && !pieces.empty()) html += "</span>";
    html += "\n";
}

void put_line(const DiffLine& line, Columns& columns) {
    put_side(line.left, line.mark, "o", "del", columns.old_side);
    if (line.mark != ' ') columns.marks += html_text(std::string(1, line.mark));
    columns.marks += "\n";
    put_side(line.right, line.mark, "n", "ins", columns.new_side);
}

void flush_columns(Columns& columns, std::string& html) {
    if (columns.marks.empty()) return;
    // A line end just after <pre> is dropped by the browser: an empty first line is kept after it.
    html += "<div class=s><pre>\n" + columns.old_side + "</pre><pre class=m>\n" + columns.marks + "</pre><pre>\n" +
            columns.new_side + "</pre></div>\n";
    columns = {};
}

// A differing block's heading, linked to the blocks before and after it.
void put_block_heading(PageWriter& page, const std::string& text, std::string& html) {
    size_t block = page.blocks++;
    html += "<div class=h id=" + block_anchor(block) + "><a href=\"#" +
            (block == 0 ? std::string("top") : block_anchor(block - 1)) + "\">&#8593; previous</a> <a href=\"#" +
            block_anchor(block + 1) + "\">&#8595; next</a> " + text + "</div>\n";
}

// Ends the range whose rows are being written, if one is.
void end_range(bool& open, bool folded, Columns& columns, std::string& html) {
    if (!open) return;
    flush_columns(columns, html);
    html += folded ? "</details>\n" : "</div>\n";
    open = false;
}

// The table's row of a range.
std::string listed_row(const RangeScore& range, const std::string& module, const std::string& id) {
    return std::string(range.same ? "<tr class=s>" : "<tr class=d>") + "<td><a href=\"#" + id + "\">" +
           html_text(range_name(range)) + "</a><td>" + html_text(range.segment) + (module.empty() ? "" : "<td>" + module) +
           "<td class=n>" + std::to_string(range.size) + "<td class=n>" + percent_text(score_percent(range)) + "\n";
}

// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are none.
size_t utf8_length(const std::string& text, size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (lead >= 0xF5 || at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    return length;
}


} // namespace

std::string html_text(const std::string& text) {
    // Most text needs nothing escaped.
    bool plain = true;
    for (unsigned char c : text)
        plain = plain && c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    if (plain) return text;
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        size_t length = c >= 0x80 ? utf8_length(text, at) : 1;
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '\'') out += "&#39;";
        else if (c < 0x20 || c == 0x7F || length == 0) out += "\\x" + hex_byte(c);
        else out += text.substr(at, length);
        at += length == 0 ? 1 : length;
    }
    return out;
}

void add_match(const std::vector<RangeScore>& ranges, MatchShare& share) {
    for (const RangeScore& range : ranges) {
        if (!range_listed(range)) continue;
        (range.code ? share.code : share.data) += range.size;
        if (range.same) (range.code ? share.matched_code : share.matched_data) += range.size;
    }
}

void begin_page(PageWriter& page, std::FILE* out, const PageOptions& options) {
    page = PageWriter{};
    page.out = out;
    std::string title = "vesko-diff " + options.old_name + " " + options.new_name;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width\">\n"
                       // The browser itself then refuses to load anything from anywhere.
                       "<meta http-equiv=\"Content-Security-Policy\" "
                       "content=\"default-src 'none'; style-src 'unsafe-inline'\">\n" +
                       options.head + "<title>" + html_text(title) + "</title>\n<style>" + PAGE_STYLE +
                       "</style></head>\n<body>\n<h1 id=top>OLD " + html_text(options.old_name) + ", NEW " +
                       html_text(options.new_name) + "</h1>\n"
                       "<div id=columns><span>OLD</span><span></span><span>NEW</span></div>\n<main>\n";
    std::fputs(html.c_str(), out);
}

void put_page_module(PageWriter& page, const PageModule& module) {
    size_t m = page.modules++;
    const ModuleDiff& diff = *module.diff;
    std::string html = "<section>\n";
    if (!module.title.empty()) html += "<h2>" + html_text(module.title) + "</h2>\n";
    std::string changes;
    for (const DiffLine& line : diff.lines)
        if (line.mark == 0 && line.range == SIZE_MAX && (line.shown & DIFF_PAGE) != 0)
            changes += "<li>" + pieces_html(line.left) + "\n";
    if (!changes.empty()) html += "<ul class=changes>\n" + changes + "</ul>\n";
    if (!module.title.empty() && !module.summary.empty())
        html += "<p class=summary>" + html_text(module.summary) + "</p>\n";
    bool open = false, folded = false;
    Columns columns;
    for (const DiffLine& line : diff.lines) {
        if ((line.shown & DIFF_PAGE) == 0 || (line.mark == 0 && line.range == SIZE_MAX)) continue;
        if ((line.shown & DIFF_HEAD) != 0) {
            end_range(open, folded, columns, html);
            const RangeScore& range = diff.ranges[line.range];
            if (!range_listed(range)) continue;
            folded = range.same;
            std::string heading = range_heading(range, anchor(m, line.range));
            html += folded ? "<details><summary>" + heading + "</summary>\n" : "<div><h3>" + heading + "</h3>\n";
            open = true;
        } else if (!open) {
            continue;
        } else if (line.mark == 0) {
            flush_columns(columns, html);
            put_block_heading(page, pieces_html(line.left), html);
        } else {
            put_line(line, columns);
        }
    }
    end_range(open, folded, columns, html);
    html += "</section>\n";
    std::fwrite(html.data(), 1, html.size(), page.out);
    // What the top of the page needs of this pair, kept for its end.
    MatchShare share;
    add_match(diff.ranges, share);
    add_match(diff.ranges, page.share);
    std::string title = module.title.empty() ? "" : html_text(module.title);
    if (!title.empty())
        page.contents += "<tr class=" + std::string(share.matched_code == share.code && share.matched_data == share.data
                                                        ? "s"
                                                        : "d") +
                         "><td>" + title + "<td>" + match_text(share) + "\n";
    for (size_t k = 0; k < diff.ranges.size(); ++k)
        if (range_listed(diff.ranges[k]))
            page.ranges.push_back({score_percent(diff.ranges[k]), m, k, listed_row(diff.ranges[k], title, anchor(m, k))});
}

void end_page(PageWriter& page, const std::string& summary) {
    std::string html = "</main>\n<p class=end id=" + block_anchor(page.blocks) + "><a href=\"#top\">" +
                       (page.blocks == 0 ? "Nothing differs" : "No more differences") + "</a></p>\n";
    html += "<section id=summary><p class=summary>" +
            (summary.empty() ? std::string("The same to a linker.") : html_text(summary)) + "</p>\n";
    html += "<p>Matched: " + match_text(page.share) + ".</p>\n";
    if (!page.contents.empty()) html += "<table>\n" + page.contents + "</table>\n";
    // Worst first; of equal percentages, in the order of the comparison.
    std::stable_sort(page.ranges.begin(), page.ranges.end(),
                     [](const PageWriter::Listed& a, const PageWriter::Listed& b) { return a.percent < b.percent; });
    size_t differing = 0;
    while (differing < page.ranges.size() && page.ranges[differing].percent < 100.0) ++differing;
    html += "<h2>Ranges</h2>\n";
    std::fwrite(html.data(), 1, html.size(), page.out);
    html.clear();
    auto put_table = [&](size_t from, size_t to) {
        html += std::string("<table>\n<tr><th>range<th>segment") + (page.contents.empty() ? "" : "<th>module") +
                "<th>bytes<th>match\n";
        for (size_t k = from; k < to; ++k) {
            html += page.ranges[k].html;
            if (html.size() > (64u << 10)) {
                std::fwrite(html.data(), 1, html.size(), page.out);
                html.clear();
            }
        }
        html += "</table>\n";
    };
    if (differing > 0) put_table(0, differing);
    if (differing < page.ranges.size()) {
        html += "<details><summary>" + count_matched(page.ranges.size() - differing) + "</summary>\n";
        put_table(differing, page.ranges.size());
        html += "</details>\n";
    }
    html += "</section>\n</body></html>\n";
    std::fwrite(html.data(), 1, html.size(), page.out);
}
