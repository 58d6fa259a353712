// Whole-file loading and small helpers for the program's relative folders.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Loads a whole file, byte for byte, followed by one zero byte (so text can be used as a
// string). A file that cannot be opened ends the program with
// "ERROR: failed to open '<path>', exiting" and status 1; a path that names something other
// than a regular file (a folder, a device) ends it with "ERROR: '<path>' is not a regular
// file, exiting". `size` (optional) receives the length without the terminator. The caller
// frees the buffer with free().
char* file_load(const char* path, size_t* size = nullptr);

// The same, without the fatal path: false when the file cannot be read or is not a regular
// file.
bool file_read(const char* path, std::vector<unsigned char>& out);
bool file_write(const char* path, const void* data, size_t size);
bool file_exists(const char* path);
bool file_dir_exists(const char* path);
// Creates the folder when it cannot be opened as one; failure is not reported.
void file_make_dir(const char* path);
