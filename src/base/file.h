// Whole-file loading and small helpers for the program's relative folders.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Loads a whole file, byte for byte, followed by one zero byte (so text can be used as a
// string). A file that cannot be opened ends the program with
// "ERROR: failed to open '<path>', exiting" and status 1; a path that names something other
// than a regular file (a folder, a device) ends it with "ERROR: '<path>' is not a regular
// file, exiting". `size` (optional) receives the length without the terminator. The caller
// frees the buffer with free().
char* file_load(const char* path, size_t* size = nullptr);

enum file_open_status { FILE_OPEN_OK, FILE_OPEN_MISSING, FILE_OPEN_NOT_REGULAR };

// Opens a regular file for reading and gives its descriptor (the caller closes it) and size;
// -1 with the reason in `status` otherwise. A named pipe or a device is refused at once,
// never waited on.
int file_open_regular(const char* path, file_open_status* status, size_t* size);

enum file_read_status { FILE_READ_OK, FILE_READ_MISSING, FILE_READ_NOT_REGULAR, FILE_READ_TOO_LARGE, FILE_READ_FAILED };

// Reads a whole regular file into `out`; a file larger than `max_size` is refused before
// anything is read.
file_read_status file_read_limited(const char* path, std::vector<unsigned char>& out, size_t max_size);
// The same without a limit: false when the file cannot be read or is not a regular file.
bool file_read(const char* path, std::vector<unsigned char>& out);
bool file_write(const char* path, const void* data, size_t size);

// How a finished file takes its name: over whatever regular file is there, or only when the
// name is still free (a file that appeared under it meanwhile is kept, never replaced).
enum file_publish { FILE_PUBLISH_REPLACE, FILE_PUBLISH_NEW_ONLY };
// Writes `path` whole or not at all: `write` fills a hidden temporary file beside it (a fresh
// exclusive name, so nothing planted under a fixed name is followed or overwritten), which
// takes the name only when every write and the close succeeded. A failure (a full disk, a
// file-size limit, a taken name) leaves the previous file, or none, removes the temporary
// and returns false with errno saying why. The file gets `permissions`.
bool file_write_atomic(const char* path, file_publish publish, unsigned permissions,
                       const std::function<bool(FILE*)>& write);
// The same for bytes in memory, replacing, readable by all.
bool file_write_atomic(const char* path, const void* data, size_t size);
bool file_exists(const char* path);
bool file_dir_exists(const char* path);
// Creates the folder when it cannot be opened as one; failure is not reported.
void file_make_dir(const char* path);
// Marks a descriptor (a socket too) to be closed in any program this process starts, so a
// child (a hosted server, a test's client) never holds our ports or files.
void file_close_on_exec(int fd);
