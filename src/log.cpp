/*
 * Turns each message into one console line and, when a file is set, a second line there with the
 * full date. Both public entry kinds, plain messages and the fatal calls, meet in `log_vwrite`,
 * which holds one mutex across both writes so lines from different threads don't mix. The setters
 * change the same shared state under that mutex. The fatal calls end the process once their
 * message is written.
 */
#include "log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

struct logger_state {
    std::mutex mutex;
    int minimum = LOG_INFO;
    FILE* file = nullptr;
    FILE* console = nullptr;  // null: standard error
    int colour = -1;          // -1: decide from isatty on first use
};

// A function-local static is built on first use, so logging already works from another file's
// static initialisers.
logger_state& logger() {
    static logger_state state;
    return state;
}

// Indexed directly by level, as is `level_colours`, so both must keep the order of the level
// constants; callers check the range first.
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

// Null turns file output off. The logger never closes the stream, so it stays the caller's and
// must remain open while set.
void log_set_file(FILE* file) {
    std::lock_guard lock(logger().mutex);
    logger().file = file;
}

void log_set_console(FILE* console, bool colour) {
    std::lock_guard lock(logger().mutex);
    logger().console = console;
    logger().colour = colour ? 1 : 0;
}

static void log_vwrite(int level, const char* file, int line, const char* fmt, va_list args) {
    logger_state& state = logger();
    if (level < LOG_TRACE || level > LOG_FATAL)
        return;

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);

    std::lock_guard lock(state.mutex);
    if (level < state.minimum)
        return;

    FILE* console = state.console ? state.console : stderr;
    // The terminal check runs once and its answer is kept; `log_set_console` replaces it with an
    // explicit choice.
    if (state.colour < 0)
        state.colour = isatty(fileno(console)) ? 1 : 0;
    bool colour = state.colour == 1;

    char clock[16];
    strftime(clock, sizeof clock, "%H:%M:%S", &local);
    const char* name = level_names[level];
    // Pads names to one column: "ERROR" gets one space, "INFO" two, so both take six characters.
    const char* pad = strlen(name) == 5 ? " " : "  ";

    va_list copy;
    // Printing uses up a `va_list`, so the console pass consumes the copy and `args` stays intact
    // for the file pass.
    va_copy(copy, args);
    if (colour) {
        fprintf(console, "%s%s %s%s%s%s%s:%d: %s", colour_default, clock, level_colours[level], name, pad,
                colour_grey, file, line, colour_restore);
    } else {
        fprintf(console, "%s %s%s%s:%d: ", clock, name, pad, file, line);
    }
    vfprintf(console, fmt, copy);
    fputc('\n', console);
    va_end(copy);
    fflush(console);

    if (state.file) {
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        fprintf(state.file, "%s %-5s %s:%d: ", stamp, name, file, line);
        vfprintf(state.file, fmt, args);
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
    // `_Exit` skips `atexit` handlers and static destructors. The message survives because
    // `log_vwrite` flushes after each line.
    _Exit(1);
}

void fatal_exit(const char* file, int line, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    log_vwrite(LOG_FATAL, file, line, fmt, args);
    va_end(args);
    _Exit(1);
}
