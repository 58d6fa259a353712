#pragma once
// The client's version, shown in the window title and compared with the published one.
#define GRAVELHORN_VERSION "v0.1.5"
