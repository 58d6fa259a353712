// The two global "save what I see" actions: a screenshot of the framebuffer as PNG under
// "screenshots/" and the current map as VXL under "vxl/". Files are named by the time in
// seconds; a name already taken gets "-2", "-3", ... so that nothing is ever replaced.
// Main thread only.
#pragma once
#include <cstddef>

// The first free name "<folder>/<stamp>.<extension>", "<folder>/<stamp>-2.<extension>", ...
// written into `out`. False when every candidate is taken or does not fit.
bool screenshot_unique_path(const char* folder, long stamp, const char* extension, char* out, size_t size);

// Flips rows and sets every alpha to 255.
void screenshot_flip_rgba(const unsigned char* pixels, int width, int height, unsigned char* out);

// Encodes `pixels` (bottom row first, as read from the framebuffer) as 8-bit RGBA PNG and
// writes it under a free name for `stamp`, returned in `path`. False when encoding or
// writing fails (a warning says which).
bool screenshot_save(const unsigned char* pixels, int width, int height, long stamp, char* path, size_t size);

// F5: reads the framebuffer, saves it and tells the chat log.
void screenshot_take();
// F9: writes the current map under the map's read lock and tells the chat log.
void screenshot_save_map();
