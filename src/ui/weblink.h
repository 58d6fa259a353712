// Opening a web page in the user's browser: the "Go to website" button and news tiles that
// link outside the game. The address goes to the desktop's opener program as one argument
// of a spawned process, never through a command interpreter, and only http:// and https://
// addresses without control characters are handed over at all.
#pragma once

// The opener the platform provides ("xdg-open" on this desktop).
constexpr const char* WEBLINK_OPENER = "xdg-open";

// Whether `url` may be opened: http:// or https://, something after the scheme, no bytes
// below 0x21 (spaces and line breaks included) and no DEL.
bool weblink_allowed(const char* url);
// Starts `opener` (looked up in PATH) with the url as its only argument and reaps it in the
// background. False when the url is refused or the process could not be started.
bool weblink_open_with(const char* opener, const char* url);
bool weblink_open(const char* url);
