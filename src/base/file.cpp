#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"

int file_open_regular(const char* path, file_open_status* status, size_t* size) {
    // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come; with it
    // the open returns at once and the type is checked on the very descriptor that is read, so
    // nothing can be swapped in between a check and the open.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (status)
            *status = FILE_OPEN_MISSING;
        return -1;
    }
    // fopen succeeds on a folder, and seeking to its end then reports LONG_MAX, which would
    // turn into a failed allocation; only regular files have a size worth trusting.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        if (status)
            *status = FILE_OPEN_NOT_REGULAR;
        return -1;
    }
    // Reads of a regular file never block anyway; the flag is cleared so that whoever takes
    // the descriptor over sees an ordinary one.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (status)
        *status = FILE_OPEN_OK;
    if (size)
        *size = static_cast<size_t>(st.st_size);
    return fd;
}

char* file_load(const char* path, size_t* size) {
    file_open_status status;
    size_t length = 0;
    int fd = file_open_regular(path, &status, &length);
    if (status == FILE_OPEN_MISSING)
        FATAL("ERROR: failed to open '%s', exiting", path);
    if (status == FILE_OPEN_NOT_REGULAR)
        FATAL("ERROR: '%s' is not a regular file, exiting", path);
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        FATAL("ERROR: failed to open '%s', exiting", path);
    }
    char* data = static_cast<char*>(malloc(length + 1));
    if (!data)
        FATAL_ALLOC("file_load");
    size_t got = fread(data, 1, length, f);
    fclose(f);
    data[got] = 0;
    if (size)
        *size = got;
    return data;
}

file_read_status file_read_limited(const char* path, std::vector<unsigned char>& out, size_t max_size) {
    file_open_status status;
    size_t length = 0;
    int fd = file_open_regular(path, &status, &length);
    if (status == FILE_OPEN_MISSING)
        return FILE_READ_MISSING;
    if (status == FILE_OPEN_NOT_REGULAR)
        return FILE_READ_NOT_REGULAR;
    // Decided on the size before a byte is read: a sparse file of gigabytes costs nothing on
    // disk but would cost its whole size in memory.
    if (length > max_size) {
        close(fd);
        return FILE_READ_TOO_LARGE;
    }
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return FILE_READ_FAILED;
    }
    out.clear();
    unsigned char buffer[65536];
    size_t n;
    bool ok = true;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        // The file may have grown since its size was taken.
        if (n > max_size - out.size()) {
            ok = false;
            break;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    const bool too_large = !ok;
    ok = ok && !ferror(f);
    fclose(f);
    if (too_large)
        return FILE_READ_TOO_LARGE;
    return ok ? FILE_READ_OK : FILE_READ_FAILED;
}

bool file_read(const char* path, std::vector<unsigned char>& out) {
    return file_read_limited(path, out, SIZE_MAX) == FILE_READ_OK;
}

bool file_write(const char* path, const void* data, size_t size) {
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    ok = (fclose(f) == 0) && ok;
    return ok;
}

namespace {

// Gives the finished file its name only if the name is free.
bool publish_without_replacing(const char* temporary, const char* path) {
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, path, RENAME_NOREPLACE) == 0)
        return true;
    // Some file systems know no RENAME_NOREPLACE; a hard link fails the same way on a taken
    // name.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (link(temporary, path) != 0)
        return false;
    unlink(temporary);
    return true;
}

}  // namespace

bool file_write_atomic(const char* path, file_publish publish, unsigned permissions,
                       const std::function<bool(FILE*)>& write) {
    // Hidden, so no one listing the folder takes the unfinished file for a finished one.
    const std::string target(path);
    const size_t slash = target.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string temporary = target.substr(0, base) + "." + target.substr(base) + ".partial-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    fchmod(fd, static_cast<mode_t>(permissions));
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        errno = error;
        return false;
    }
    errno = 0;
    bool ok = write(f);
    int error = errno;
    if (fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        const bool published = publish == FILE_PUBLISH_NEW_ONLY ? publish_without_replacing(temporary.c_str(), path)
                                                                : rename(temporary.c_str(), path) == 0;
        if (!published) {
            ok = false;
            error = errno;
        }
    }
    if (!ok) {
        unlink(temporary.c_str());
        errno = error ? error : EIO;
    }
    return ok;
}

bool file_write_atomic(const char* path, const void* data, size_t size) {
    return file_write_atomic(path, FILE_PUBLISH_REPLACE, 0644,
                             [&](FILE* f) { return size == 0 || fwrite(data, 1, size, f) == size; });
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
    if (!file_dir_exists(path))
        mkdir(path, 0755);
}

void file_close_on_exec(int fd) {
    if (fd >= 0)
        fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}
