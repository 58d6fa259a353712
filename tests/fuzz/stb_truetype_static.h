// A private, static copy of the rasteriser compiled from its header, so that the sanitizers
// watch its reads (the packaged library is built without them). Its own warnings are not ours.
#pragma once
#pragma GCC system_header
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
