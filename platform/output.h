// The engine's standard output. Every line is written whole under one process-wide lock and flushed at
// once, so lines from the command loop and the search threads never interleave, and the debug log
// (log.h), which copies standard output, sees whole lines.
#pragma once

#include <mutex>
#include <string_view>

// The lock that every writer to standard output holds for the length of one line or block.
std::mutex& output_lock();

// Writes the text and an end of line as one locked, flushed output. The text may hold several lines; a
// NUL byte in it is written as the two characters "\0".
void print_line(std::string_view text);

// The same on standard error (not copied to the debug log): benchmark headers and reports, statistics,
// fatal messages.
void print_error_line(std::string_view text);
