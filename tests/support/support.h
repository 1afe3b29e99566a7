// Test support shared by the tools' tests and the end-to-end cases: running
// a built binary in a directory of its own, scratch directories, files,
// hex text, OMF records built by the checksum rule, and line diffs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using ByteString = std::vector<uint8_t>;

// ---- process.cpp: running a built binary --------------------------------
struct RunResult {
    int status;      // exit status, or -1 when the process did not exit normally
    int signal;      // the signal that ended it (on Windows: the crash code), 0 when it exited
    std::string out; // everything it wrote to standard output, line ends as line feeds
    std::string err; // everything it wrote to standard error, line ends as line feeds
    bool platform_line_ends; // every line of both ended with the platform's line end
    bool started = true; // false: it never ran (status -1; the test has failed with the reason)
};

// Runs `program` with `words` as its arguments (argument 0 is the program),
// in the working directory `directory`, with no standard input. A process
// that runs for more than a minute is ended (on POSIX by its own alarm).
// Its console text is held with the platform's line ends turned into line
// feeds, so that expectations are the same on every platform; where the
// line end is CR LF, a line feed without its carriage return clears
// `platform_line_ends`. When the program cannot be started, the running
// test fails with the system's reason and error code, and `started` is
// false, so that a failed start never passes for an exit status.
RunResult run_program(const std::string& program, const std::vector<std::string>& words,
                      const std::string& directory);

#ifndef _WIN32
// Whether `program` is a web build's node program, NAME.js.
bool is_node_program(const std::string& program);
// The command line that starts `program` with `words`, its first word the
// file to execute: the program itself, or for a web build's program, a node
// program NAME.js, `node NAME.js WORDS...` with node from PATH (found
// once). False, and the running test has failed, when there is no node.
bool command_line(const std::string& program, const std::vector<std::string>& words,
                  std::vector<std::string>& command);
#endif

// A program left running in the background (a --watch): its outputs go to
// files of its directory, which the test reads while it runs.
struct Background {
    long long process = 0; // the process id; on Windows its handle
    std::string out_file;  // the file of its standard output
    std::string err_file;  // the file of its standard error
};
// Starts `program` as run_program does, its outputs into the files `out`
// and `err` of `directory`; false (the test failed with the reason) when
// it cannot be started.
bool start_background(const std::string& program, const std::vector<std::string>& words,
                      const std::string& directory, Background& background);
// What it has written to standard output so far, line ends as line feeds.
std::string background_output(const Background& background);
// Ends it as Ctrl-C at its console does (on Windows the console's Ctrl-Break
// to its process group), waits for it, at most 20 seconds before it is
// killed, and gives what it did. Where no Ctrl-C can be sent (a Windows
// process without a console, as under Wine) it is ended by force and
// `interrupted` is false.
RunResult stop_background(Background& background, bool& interrupted);
// Its two output files into `result`, line ends as line feeds (line_ends.cpp).
void read_background_outputs(const Background& background, RunResult& result);

// The line ends of `text` as line feeds; false when a line feed is not
// part of the platform's line end (process.cpp and process_win32.cpp).
bool to_line_feeds(std::string& text);

// ---- reasons.cpp: the system's reasons for failed file operations -------
// Expectations spell the reason of a failed file operation as the C
// library does ("No such file or directory"). Where the platform's own
// texts differ (Windows' system messages), an expected line that holds
// such a reason, at its end or before a ';', is met by the produced line
// at the same place that holds the system's text for the same failure
// there: that line takes its place.
void accept_platform_reasons(std::vector<std::string>& wanted,
                             const std::vector<std::string>& produced);
#ifdef _WIN32
// The system's words for a Windows error code, without their line end.
std::string system_error_text(unsigned long code);
#endif

// ---- files.cpp: scratch directories and whole files -----------------------
// Names are UTF-8 texts, as the programs under test take them; this is the
// file system's path for one (on Windows the narrow form would be read in
// another code page, and a name of LONG_NAME characters or more is given
// as its full path behind \\?\, so that it may pass the classic limit).
constexpr size_t LONG_NAME = 200;
std::filesystem::path utf8_path(const std::string& name);
// A path's name back as UTF-8.
std::string utf8_name(const std::filesystem::path& path);

// A fresh directory under the system's temporary directory.
std::string make_scratch_directory();

// Removes a directory with everything in it.
void remove_tree(const std::string& path);

bool write_file(const std::string& path, const std::string& bytes);
bool write_file(const std::string& path, const ByteString& bytes);
bool read_file(const std::string& path, std::string& bytes);
bool path_exists(const std::string& path);

// ---- hex.cpp: bytes as hex text ---------------------------------------------
// Hex digits in pairs, with blanks, tabs and line ends between bytes; ';'
// starts a comment to the end of its line. False on anything else.
bool parse_hex(const std::string& text, ByteString& bytes);

// Hex rows of 16 bytes, each headed by its offset: "0010: 4F 42 ...".
std::vector<std::string> hex_rows(const ByteString& bytes);

// An OMF record: type, length (body plus checksum), body, and the checksum
// that makes all bytes of the record sum to 0 modulo 256.
ByteString omf_record(uint8_t type, const ByteString& body);

// ---- diff.cpp: line diffs ---------------------------------------------------
std::vector<std::string> split_lines(const std::string& text);

// A diff of two texts by lines: common lines with a blank mark, lines only
// expected with '-', lines only produced with '+', each with its line
// number in the expected and the produced text. Long common stretches are
// cut down to a few lines of context. Empty when the lines are the same.
std::string line_diff(const std::vector<std::string>& expected,
                      const std::vector<std::string>& actual);
