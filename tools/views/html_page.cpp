// --html: the comparison as one page that a browser shows on its own, its
// styles inline and nothing loaded from elsewhere. A table of contents
// gives every range of OLD with its percentage, each linking to its rows;
// then, module by module, the changes and both sides in two columns, every
// row of every range, the differing rows marked and in a changed row the
// differing pieces highlighted. Every text from a file passes html_text.
#include "tools/tools.h"

namespace {

const char PAGE_STYLE[] =
    "body{font:14px/1.35 monospace;margin:1em 2em;color:#1f2328;background:#fff}"
    "h1{font-size:1.3em}h2{font-size:1.1em;margin-top:1.5em}"
    "p.summary{font-weight:bold}"
    "table{border-collapse:collapse}"
    "table.toc td{padding:0 .8em 0 0}table.toc td.size,table.toc td.score{text-align:right}"
    "table.toc tr.differs td.score{color:#b31d28;font-weight:bold}"
    "table.toc tr.same td.score{color:#22863a}"
    "table.sides{width:100%;table-layout:fixed}"
    "table.sides td{white-space:pre;overflow:hidden;text-overflow:ellipsis;padding:0 .5em}"
    "table.sides td.mark{padding:0;text-align:center;color:#57606a}"
    "table.sides th{text-align:left;border-bottom:1px solid #d0d7de}"
    "tr.range td{background:#ddf4ff;font-weight:bold;padding-top:.3em}"
    "tr.block td{color:#57606a;font-style:italic}"
    "tr.changed td.old,tr.removed td.old{background:#ffebe9}"
    "tr.changed td.new,tr.added td.new{background:#dafbe1}"
    "span.del{background:#ff8182}span.ins{background:#4ac26b}"
    "ul.changes{padding-left:1.2em}";

const char* row_class(char mark) {
    switch (mark) {
    case '|': return "changed";
    case '<': return "removed";
    case '>': return "added";
    default: return "same";
    }
}

void put_pieces(const std::vector<DiffPiece>& pieces, const char* highlight, std::string& html) {
    for (const DiffPiece& piece : pieces) {
        bool marked = piece.differs && highlight != nullptr;
        if (marked) html.append("<span class=\"").append(highlight).append("\">");
        html += html_text(piece.text);
        if (marked) html += "</span>";
    }
}

std::string pieces_html(const std::vector<DiffPiece>& pieces, const char* highlight) {
    std::string html;
    put_pieces(pieces, highlight, html);
    return html;
}

std::string anchor(size_t module, size_t range) {
    return "r" + std::to_string(module) + "-" + std::to_string(range);
}

void put_contents(const std::vector<PageModule>& modules, std::string& html) {
    html += "<nav><h2>Ranges</h2><table class=\"toc\">\n";
    for (size_t m = 0; m < modules.size(); ++m) {
        if (!modules[m].title.empty())
            html += "<tr><td colspan=\"4\"><b>" + html_text(modules[m].title) + "</b></td></tr>\n";
        const std::vector<RangeScore>& ranges = modules[m].diff->ranges;
        for (size_t k = 0; k < ranges.size(); ++k) {
            if (!range_listed(ranges[k])) continue;
            html += std::string("<tr class=\"") + (ranges[k].same ? "same" : "differs") + "\"><td><a href=\"#" +
                    anchor(m, k) + "\">" + html_text(range_name(ranges[k])) + "</a></td><td>" +
                    html_text(ranges[k].segment) + "</td><td class=\"size\">" + std::to_string(ranges[k].size) +
                    "</td><td class=\"score\">" + percent_text(score_percent(ranges[k])) + "</td></tr>\n";
        }
    }
    html += "</table></nav>\n";
}

void put_module(const PageModule& module, size_t m, std::string& html) {
    if (!module.title.empty()) html += "<h2>" + html_text(module.title) + "</h2>\n";
    std::string changes;
    for (const DiffLine& line : module.diff->lines)
        if (line.mark == 0 && line.range == SIZE_MAX && (line.shown & DIFF_PAGE) != 0)
            changes += "<li>" + pieces_html(line.left, nullptr) + "</li>\n";
    if (!changes.empty()) html += "<ul class=\"changes\">\n" + changes + "</ul>\n";
    if (!module.title.empty() && !module.summary.empty()) html += "<p class=\"summary\">" + html_text(module.summary) + "</p>\n";
    html += "<table class=\"sides\"><colgroup><col><col style=\"width:2em\"><col></colgroup>\n"
            "<tr><th>OLD</th><th></th><th>NEW</th></tr>\n";
    for (const DiffLine& line : module.diff->lines) {
        if ((line.shown & DIFF_PAGE) == 0 || (line.mark == 0 && line.range == SIZE_MAX)) continue;
        if (line.mark == 0 && line.shown == DIFF_PAGE) {
            // A range's heading: the place its table-of-contents entry links to.
            const RangeScore& range = module.diff->ranges[line.range];
            if (!range_listed(range)) continue;
            html += "<tr class=\"range\" id=\"" + anchor(m, line.range) + "\"><td colspan=\"3\">" +
                    html_text(range.segment) + ": " + html_text(range_name(range)) + " " +
                    percent_text(score_percent(range)) + "</td></tr>\n";
        } else if (line.mark == 0) {
            html += "<tr class=\"block\"><td colspan=\"3\">" + pieces_html(line.left, nullptr) + "</td></tr>\n";
        } else {
            html.append("<tr class=\"").append(row_class(line.mark)).append("\"><td class=\"old\">");
            put_pieces(line.left, line.mark == '|' ? "del" : nullptr, html);
            html += "</td><td class=\"mark\">";
            if (line.mark != ' ') html += html_text(std::string(1, line.mark));
            html += "</td><td class=\"new\">";
            put_pieces(line.right, line.mark == '|' ? "ins" : nullptr, html);
            html += "</td></tr>\n";
        }
    }
    html += "</table>\n";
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

std::string html_page(const std::string& old_name, const std::string& new_name,
                      const std::vector<PageModule>& modules, const std::string& summary) {
    std::string title = "vesko-diff " + old_name + " " + new_name;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width\">\n"
                       // The browser itself then refuses to load anything from anywhere.
                       "<meta http-equiv=\"Content-Security-Policy\" "
                       "content=\"default-src 'none'; style-src 'unsafe-inline'\">\n<title>" +
                       html_text(title) + "</title>\n<style>" + PAGE_STYLE + "</style></head>\n<body>\n<h1>" +
                       "OLD " + html_text(old_name) + ", NEW " + html_text(new_name) + "</h1>\n";
    html += summary.empty() ? std::string("<p class=\"summary\">The same to a linker.</p>\n")
                            : "<p class=\"summary\">" + html_text(summary) + "</p>\n";
    size_t lines = 0;
    for (const PageModule& module : modules) lines += module.diff->lines.size();
    html.reserve(html.size() + 120 * lines);
    put_contents(modules, html);
    for (size_t m = 0; m < modules.size(); ++m) put_module(modules[m], m, html);
    return html + "</body></html>\n";
}
