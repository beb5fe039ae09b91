// The end of the process after a fatal message. It sits above both the output and the debug log, since
// it flushes them both.
#pragma once

// Ends the process after a fatal message: flushes standard output, standard error and the debug log, then
// exits with status 1 without running static destructors, since search threads may still use them.
// The caller must not hold output_lock().
[[noreturn]] void exit_after_fatal_error();
