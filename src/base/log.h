// Logger: one entry point for every module, coloured lines on the console and plain
// lines in the day's log file. Safe to call from any thread.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

enum log_level {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
};

void log_message(int level, const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 4, 5)));

void log_set_level(int minimum);
int log_get_level();
// Hands the opened day's file to the logger (null: console only). The logger keeps it open.
void log_set_file(FILE* file);
// Where console lines go (standard error by default); colour codes are used only on a terminal.
void log_set_console(FILE* console, bool colour);
const char* log_level_name(int level);
// Every message is written through this: bytes below 0x20 and 0x7F become "\xNN", so text
// from outside (server names, chat) cannot break a log line or send terminal codes.
std::string log_escape(std::string_view text);

#define log_trace(...) log_message(LOG_TRACE, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_message(LOG_DEBUG, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_info(...) log_message(LOG_INFO, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_message(LOG_WARN, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_error(...) log_message(LOG_ERROR, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_fatal(...) log_message(LOG_FATAL, __FILE_NAME__, __LINE__, __VA_ARGS__)

// Unrecoverable allocation failure: logs "Critical error: memory allocation failed (func:line)"
// and ends the process with status 1, cleaning up nothing.
[[noreturn]] void fatal_alloc(const char* function, int line);
#define FATAL_ALLOC(function) fatal_alloc(function, __LINE__)
// Logs the message at FATAL level and exits with status 1.
[[noreturn]] void fatal_exit(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
#define FATAL(...) fatal_exit(__FILE_NAME__, __LINE__, __VA_ARGS__)
