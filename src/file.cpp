/*
 * Reads and writes whole files through stdio and answers simple questions about paths. Both
 * readers open first and then check the open handle, so the check applies to the very file that is
 * read.
 */
#include "file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "log.h"

namespace {

// fopen succeeds on a folder, and seeking to its end then reports LONG_MAX, which would turn
// into a failed allocation; only regular files have a size worth trusting.
bool is_regular(FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

char* file_load(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f)
        FATAL("ERROR: failed to open '%s', exiting", path);
    if (!is_regular(f)) {
        fclose(f);
        FATAL("ERROR: '%s' is not a regular file, exiting", path);
    }
    // If seeking or telling fails, the length falls back to 0 and the caller gets an empty string,
    // not a null pointer.
    long length = 0;
    if (fseek(f, 0, SEEK_END) == 0)
        length = ftell(f);
    if (length < 0)
        length = 0;
    rewind(f);
    char* data = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!data)
        FATAL_ALLOC("file_load");
    size_t got = fread(data, 1, static_cast<size_t>(length), f);
    fclose(f);
    // Terminates at the count really read, which may be less than the length measured; the extra
    // byte allocated leaves room for it.
    data[got] = 0;
    if (size)
        *size = got;
    return data;
}

bool file_read(const char* path, std::vector<unsigned char>& out) {
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    if (!is_regular(f)) {
        fclose(f);
        return false;
    }
    // Cleared only once the file is open and regular, so earlier failures leave out untouched; a
    // read error can leave partial data.
    out.clear();
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool file_write(const char* path, const void* data, size_t size) {
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    // fclose flushes buffered data and can fail where fwrite did not. It stands first so that it
    // runs even after a short write.
    ok = (fclose(f) == 0) && ok;
    return ok;
}

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool file_dir_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void file_make_dir(const char* path) {
    // Creates just the last folder of the path; its parents must exist.
    if (!file_dir_exists(path))
        mkdir(path, 0755);
}
