#include "platform/output.h"

#include <iostream>

std::mutex& output_lock() {
    static std::mutex lock;
    return lock;
}

namespace {

// A NUL byte (echoed from an input line, or a file name that held one) is written as "\0": a reader may
// take a real one for the end of its line.
void write_text(std::ostream& out, std::string_view text) {
    for (std::size_t nul; (nul = text.find('\0')) != std::string_view::npos; text.remove_prefix(nul + 1))
        out << text.substr(0, nul) << "\\0";
    out << text;
}

} // namespace

void print_line(std::string_view text) {
    std::lock_guard<std::mutex> guard(output_lock());
    write_text(std::cout, text);
    std::cout << '\n' << std::flush;
}

void print_error_line(std::string_view text) {
    std::lock_guard<std::mutex> guard(output_lock());
    write_text(std::cerr, text);
    std::cerr << '\n' << std::flush;
}
