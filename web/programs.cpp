// The web build's one program: every program of the suite, chosen by the
// name it is started under (argv[0], without folders and ".js"), so that
// the page and node carry Capstone and the shared code once.
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <emscripten.h>
#include <sys/stat.h>

// Each program's own main, renamed by the build (web/CMakeLists.txt).
int vesko_main(int argc, char** argv);
int vesko_list_main(int argc, char** argv);
int vesko_oasm_main(int argc, char** argv);
int vesko_diff_main(int argc, char** argv);
int vesko_lib_main(int argc, char** argv);
int vesko_objdump_main(int argc, char** argv);
int vesko_nm_main(int argc, char** argv);

namespace {

struct Program {
    const char* name;
    int (*main)(int argc, char** argv);
};

constexpr Program PROGRAMS[] = {
    {"vesko", vesko_main},           {"vesko-list", vesko_list_main},       {"vesko-oasm", vesko_oasm_main},
    {"vesko-diff", vesko_diff_main}, {"vesko-lib", vesko_lib_main},         {"vesko-objdump", vesko_objdump_main},
    {"vesko-nm", vesko_nm_main},
};

// The program's name in `path`: after the last separator, before ".js".
bool names(const char* path, const char* name) {
    const char* base = path;
    for (const char* at = path; *at != '\0'; ++at)
        if (*at == '/' || *at == '\\') base = at + 1;
    size_t length = std::strlen(name);
    return std::strncmp(base, name, length) == 0 && (base[length] == '\0' || std::strcmp(base + length, ".js") == 0);
}

// The file mode mask a process starts with: node's, on the host's files;
// in a page, which has no parent to take one from, the usual 022. The C
// library's own would be 0777, and a file made under it readable by none.
EM_JS(int, starting_umask, (), {
    if (typeof process === 'object' && process.versions && process.versions.node) return process.umask();
    return 0o22;
});

} // namespace

// The system's reasons in the words of a native program's C library where
// the web build's says them otherwise ("Invalid seek" for "Illegal seek"):
// every strerror of the programs comes here (-Wl,--wrap=strerror).
extern "C" char* __real_strerror(int code);
extern "C" char* __wrap_strerror(int code) {
    struct Reason {
        int code;
        const char* text;
    };
    static constexpr Reason NATIVE[] = {
        {EIO, "Input/output error"},
        {EBUSY, "Device or resource busy"},
        {EXDEV, "Invalid cross-device link"},
        {EMFILE, "Too many open files"},
        {ESPIPE, "Illegal seek"},
        {ENAMETOOLONG, "File name too long"},
        {ELOOP, "Too many levels of symbolic links"},
        {EDQUOT, "Disk quota exceeded"},
        {ENOMEM, "Cannot allocate memory"},
        {EOVERFLOW, "Value too large for defined data type"},
        {ENOTSUP, "Operation not supported"},
    };
    for (const Reason& reason : NATIVE)
        if (reason.code == code) return const_cast<char*>(reason.text);
    return __real_strerror(code);
}

int main(int argc, char** argv) {
    umask(static_cast<mode_t>(starting_umask()));
    const char* called = argc > 0 ? argv[0] : "";
    for (const Program& program : PROGRAMS)
        if (names(called, program.name)) return program.main(argc, argv);
    std::fprintf(stderr, "vesko: no program is called %s; the programs are", called);
    for (const Program& program : PROGRAMS) std::fprintf(stderr, " %s", program.name);
    std::fprintf(stderr, "\n");
    return 2;
}
