#include "platform/log.h"

#include "platform/output.h"
#include "platform/regular_file.h"

#include <atomic>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

namespace {

class DebugLog;

// Stands in for the console buffer of standard input or output. Every character passes straight through
// to the console; the log gets whole lines, so an input line and an output line written by another
// thread never mix inside one line of the file.
class Tie : public std::streambuf {
public:
    Tie(DebugLog& log, const char* prefix) : log_(log), prefix_(prefix) {}

    void attach(std::streambuf* console) { console_ = console; }
    std::streambuf* console() const { return console_; }
    // Hands an unfinished line to the log, ended by a newline so the next line keeps its prefix.
    void finish_line();

protected:
    int sync() override;
    int_type underflow() override;
    int_type uflow() override;
    int_type overflow(int_type c) override;

private:
    void log_char(char c);

    DebugLog& log_;
    const char* prefix_;
    std::streambuf* console_ = nullptr;
    std::string pending_;
};

class DebugLog {
public:
    ~DebugLog() { stop(); }

    bool start(const std::string& file_name);
    void stop();
    // Hands unfinished lines to the file and flushes it. The input's line belongs to the thread that
    // reads standard input, so only that thread (at stop) may finish it.
    void flush(bool with_input);
    // Writes a piece of one stream's text, prefixed when it starts a line of the file.
    void write(const char* prefix, const std::string& text);
    void flush_file();

private:
    std::mutex mutex_;
    std::ofstream file_;
    char last_char_ = '\n';
    Tie in_{*this, ">> "};
    Tie out_{*this, "<< "};
};

void Tie::finish_line() {
    if (!pending_.empty()) {
        pending_ += '\n';
        log_.write(prefix_, pending_);
        pending_.clear();
    }
}

void Tie::log_char(char c) {
    pending_ += c;
    if (c == '\n') {
        log_.write(prefix_, pending_);
        pending_.clear();
    }
}

int Tie::sync() {
    log_.flush_file();
    return console_->pubsync();
}

Tie::int_type Tie::underflow() {
    int_type c = console_->sgetc();
    if (traits_type::eq_int_type(c, traits_type::eof())) finish_line();
    return c;
}

Tie::int_type Tie::uflow() {
    int_type c = console_->sbumpc();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        log_char(traits_type::to_char_type(c));
    else
        finish_line();
    return c;
}

Tie::int_type Tie::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    int_type written = console_->sputc(traits_type::to_char_type(c));
    if (!traits_type::eq_int_type(written, traits_type::eof())) log_char(traits_type::to_char_type(written));
    return written;
}

bool DebugLog::start(const std::string& file_name) {
    if (!file_name.empty() && !file_.is_open()) {
        if (!Platform::may_write_regular_file(file_name)) return false;
        file_.open(file_name, std::ios::out | std::ios::trunc);
        if (!file_.is_open()) return false;
        std::lock_guard<std::mutex> guard(output_lock());
        last_char_ = '\n';
        in_.attach(std::cin.rdbuf());
        out_.attach(std::cout.rdbuf());
        std::cin.rdbuf(&in_);
        std::cout.rdbuf(&out_);
    } else if (file_name.empty() && file_.is_open()) {
        std::lock_guard<std::mutex> guard(output_lock());
        stop();
    }
    return true;
}

void DebugLog::stop() {
    if (!file_.is_open()) return;
    std::cout.flush();
    std::cout.rdbuf(out_.console());
    std::cin.rdbuf(in_.console());
    flush(true);
    file_.close();
}

void DebugLog::flush(bool with_input) {
    if (!file_.is_open()) return;
    if (with_input) in_.finish_line();
    out_.finish_line();
    flush_file();
}

void DebugLog::write(const char* prefix, const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (last_char_ == '\n') file_ << prefix;
    file_ << text;
    last_char_ = text.back();
}

void DebugLog::flush_file() {
    std::lock_guard<std::mutex> guard(mutex_);
    file_.flush();
}

DebugLog& debug_log() {
    static DebugLog log;
    return log;
}

std::atomic<std::int64_t> hit_total{0}, hit_count{0}, value_count{0}, value_sum{0};

} // namespace

bool start_debug_log(const std::string& file_name) { return debug_log().start(file_name); }

void flush_debug_log() { debug_log().flush(false); }

void record_hit(bool condition) {
    hit_total.fetch_add(1, std::memory_order_relaxed);
    if (condition) hit_count.fetch_add(1, std::memory_order_relaxed);
}

void record_hit_if(bool gate, bool condition) {
    if (gate) record_hit(condition);
}

void record_value(std::int64_t value) {
    value_count.fetch_add(1, std::memory_order_relaxed);
    value_sum.fetch_add(value, std::memory_order_relaxed);
}

void print_statistics() {
    std::int64_t total = hit_total.load(), hits = hit_count.load();
    std::int64_t count = value_count.load(), sum = value_sum.load();
    if (total != 0) {
        std::ostringstream line;
        line << "Total " << total << " Hits " << hits << " hit rate (%) " << hits * 100 / total;
        print_error_line(line.str());
    }
    if (count != 0) {
        std::ostringstream line;
        line << "Total " << count << " Mean " << double(sum) / double(count);
        print_error_line(line.str());
    }
}
