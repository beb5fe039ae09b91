// Diagnostics for the people who run and develop the engine: the debug log, which copies everything read
// from standard input (prefixed ">> ") and written to standard output (prefixed "<< ") into a file, and
// process-wide statistics counters with their report.
#pragma once

#include <cstdint>
#include <string>

// Starts the log into the named file (created or truncated) when none runs; an empty name stops a running
// log. A name while a log runs changes nothing. False when the file cannot be opened or something other
// than a regular file (a directory, a device, a named pipe) stands there (no log then runs).
bool start_debug_log(const std::string& file_name);

// Writes out what the log holds. The caller holds output_lock(); used on the way to a fatal exit, from any
// thread. An input line still being read is left to the thread reading it.
void flush_debug_log();

// Development counters; any thread may record.
void record_hit(bool condition);
void record_hit_if(bool gate, bool condition);
void record_value(std::int64_t value);

// Writes the counters' report on standard error; nothing when no counter was touched.
void print_statistics();
