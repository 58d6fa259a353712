/*
 * Formats a message once, escapes it and writes it as one line to the console and, when a log file
 * has been set, to that file too. The public entry points all lead to log_vwrite, which prepares
 * the text before it takes the lock and then holds the lock across both outputs, so lines from
 * different threads do not mix. The settings live in one shared record under the same mutex. The
 * two fatal calls end the process once their line has been handled.
 */
#include "base/log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

struct logger_state {
    std::mutex mutex;
    int minimum = LOG_INFO;
    FILE* file = nullptr;
    FILE* console = nullptr;  // null: standard error
    int colour = -1;          // -1: decide from isatty on first use
};

// Built on first use, so a call made while other globals are still being constructed finds a ready
// mutex and the defaults.
logger_state& logger() {
    static logger_state state;
    return state;
}

const char* const level_names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};

// The console palette follows the classic text attributes: 7 default, 8 grey,
// 0x0A bright green, 0x0B bright cyan, 0x06 dark yellow, 0x0C bright red.
const char* const level_colours[] = {"\033[92m", "\033[96m", "\033[92m", "\033[33m", "\033[91m", "\033[91m"};
constexpr const char* colour_default = "\033[37m";
constexpr const char* colour_grey = "\033[90m";
constexpr const char* colour_restore = "\033[0m";

}  // namespace

const char* log_level_name(int level) {
    if (level < LOG_TRACE || level > LOG_FATAL)
        return "?";
    return level_names[level];
}

void log_set_level(int minimum) {
    std::lock_guard lock(logger().mutex);
    logger().minimum = minimum;
}

int log_get_level() {
    std::lock_guard lock(logger().mutex);
    return logger().minimum;
}

void log_set_file(FILE* file) {
    std::lock_guard lock(logger().mutex);
    logger().file = file;
}

// An explicit 0 or 1 replaces the initial -1, so isatty is not consulted after this call.
void log_set_console(FILE* console, bool colour) {
    std::lock_guard lock(logger().mutex);
    logger().console = console;
    logger().colour = colour ? 1 : 0;
}

std::string log_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        // The unsigned byte matters: as a signed char, UTF-8 bytes from 0x80 up would be negative
        // and pass the < 0x20 test. A line feed becomes four characters, "\x0A", which with the
        // terminator exactly fill the five bytes of code.
        if (b < 0x20 || b == 0x7F) {
            char code[5];
            snprintf(code, sizeof code, "\\x%02X", b);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

static void log_vwrite(int level, const char* file, int line, const char* fmt, va_list args) {
    logger_state& state = logger();
    if (level < LOG_TRACE || level > LOG_FATAL)
        return;

    // Messages carry names and chat from servers: a line break or an escape code in them
    // must not start a forged line in the log or drive the terminal, so every message is
    // escaped here, once, for both outputs.
    std::string message;
    {
        va_list copy;
        // Measuring uses up an argument list, so it runs on a copy and leaves args for the real
        // formatting below.
        va_copy(copy, args);
        int n = vsnprintf(nullptr, 0, fmt, copy);
        va_end(copy);
        if (n > 0) {
            // One byte more than the text, for the terminator vsnprintf writes; the resize drops
            // it again. A 5-character message gets 6 bytes, then shrinks to 5.
            std::string raw(static_cast<size_t>(n) + 1, '\0');
            vsnprintf(raw.data(), raw.size(), fmt, args);
            raw.resize(static_cast<size_t>(n));
            message = log_escape(raw);
        }
    }

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);

    std::lock_guard lock(state.mutex);
    if (level < state.minimum)
        return;

    FILE* console = state.console ? state.console : stderr;
    if (state.colour < 0)
        state.colour = isatty(fileno(console)) ? 1 : 0;
    bool colour = state.colour == 1;

    char clock[16];
    strftime(clock, sizeof clock, "%H:%M:%S", &local);
    const char* name = level_names[level];
    // Name and padding together take six columns: "ERROR" plus one space, "INFO" plus two.
    const char* pad = strlen(name) == 5 ? " " : "  ";

    if (colour) {
        fprintf(console, "%s%s %s%s%s%s%s:%d: %s", colour_default, clock, level_colours[level], name, pad, colour_grey,
                file, line, colour_restore);
    } else {
        fprintf(console, "%s %s%s%s:%d: ", clock, name, pad, file, line);
    }
    fputs(message.c_str(), console);
    fputc('\n', console);
    fflush(console);

    if (state.file) {
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        fprintf(state.file, "%s %-5s %s:%d: ", stamp, name, file, line);
        fputs(message.c_str(), state.file);
        fputc('\n', state.file);
        fflush(state.file);
    }
}

void log_message(int level, const char* file, int line, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    log_vwrite(level, file, line, fmt, args);
    va_end(args);
}

void fatal_alloc(const char* function, int line) {
    log_message(LOG_FATAL, __FILE_NAME__, __LINE__, "Critical error: memory allocation failed (%s:%d)", function, line);
    // _Exit runs no atexit handlers or static destructors and need not flush stdio, so this relies
    // on log_vwrite having flushed each output after its line.
    _Exit(1);
}

void fatal_exit(const char* file, int line, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    log_vwrite(LOG_FATAL, file, line, fmt, args);
    va_end(args);
    _Exit(1);
}
