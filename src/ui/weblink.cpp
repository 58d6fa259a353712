/*
 * Checks a web address, passes it to an opener program as a child process and leaves a detached
 * thread to collect that child.
 */
#include "ui/weblink.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "base/log.h"

// POSIX leaves this declaration to the program. The opener inherits the environment through it.
extern char** environ;

bool weblink_allowed(const char* url) {
    if (!url)
        return false;
    const char* rest = nullptr;
    if (strncmp(url, "http://", 7) == 0)
        rest = url + 7;
    else if (strncmp(url, "https://", 8) == 0)
        rest = url + 8;
    if (!rest || !*rest)
        return false;
    for (const char* c = url; *c; c++) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and be refused as below
        // 0x21.
        const auto b = static_cast<unsigned char>(*c);
        if (b < 0x21 || b == 0x7F)
            return false;
    }
    return true;
}

bool weblink_open_with(const char* opener, const char* url) {
    if (!weblink_allowed(url)) {
        log_warn("Not opening a link that is not a web address");
        return false;
    }
    char* argv[] = {const_cast<char*>(opener), const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns its error code, so the message below uses that value and not errno.
    const int error = posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ);
    if (error != 0) {
        log_warn("Could not start %s: %s", opener, strerror(error));
        return false;
    }
    // The opener usually returns at once; its exit status is of no interest, but it must not
    // stay behind as a zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

bool weblink_open(const char* url) {
    return weblink_open_with(WEBLINK_OPENER, url);
}
