/*
 * Builds settings of five kinds, checks and stores the values given to them, and finds and lists
 * them by name. A value arrives as text at assign(), which tests it against the kind's rules,
 * turns it into a number with value_of() and stores text and number together under one mutex; the
 * change handler runs after that lock is released. The getters take the same mutex. The table is
 * sorted by name, and the index given at registration lets values() and listing() restore the
 * order of registration.
 */
#include "frontend/options.h"

#include "platform/output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// One mutex serves the values of every Option object; being no member, it leaves Option copyable,
// which add() and the factory functions rely on. It is not recursive, so code that holds it must
// not call integer(), enabled(), choice() or text().
std::mutex& values_lock() {
    static std::mutex lock;
    return lock;
}

// ASCII only: other bytes pass unchanged, whatever their sign.
unsigned char lower(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The distinct choices of a combo's list, in the order of first appearance.
std::vector<std::string> combo_choices(const std::string& list) {
    std::vector<std::string> choices;
    std::istringstream words(list);
    for (std::string word; words >> word;) {
        if (word == "var") continue;
        // The default stands first and again after its own "var", so "Both var Both var Off" keeps
        // Both once and numbers Off 1.
        if (std::none_of(choices.begin(), choices.end(),
                         [&](const std::string& c) { return equal_ignoring_case(c, word); }))
            choices.push_back(word);
    }
    return choices;
}

} // namespace

bool read_leading_number(std::string_view text, float& number) {
    // std::from_chars takes a minus but no plus, so a plus is dropped here. Text after the number
    // is ignored: "+12abc" reads as 12.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    float value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || !std::isfinite(value)) return false;
    number = value;
    return true;
}

Option Option::string_option(const std::string& default_value, OnChange on_change) {
    Option o;
    o.kind_ = OptionKind::STRING;
    o.default_value_ = o.current_value_ = default_value;
    o.on_change_ = std::move(on_change);
    return o;
}

Option Option::check(bool default_value, OnChange on_change) {
    Option o;
    o.kind_ = OptionKind::CHECK;
    o.default_value_ = o.current_value_ = default_value ? "true" : "false";
    o.current_number_ = default_value;
    o.on_change_ = std::move(on_change);
    return o;
}

Option Option::spin(int default_value, int min, int max, OnChange on_change) {
    Option o;
    o.kind_ = OptionKind::SPIN;
    o.default_value_ = o.current_value_ = std::to_string(default_value);
    o.current_number_ = default_value;
    o.min_ = min;
    o.max_ = max;
    o.on_change_ = std::move(on_change);
    return o;
}

Option Option::combo(const std::string& choices, OnChange on_change) {
    Option o;
    o.kind_ = OptionKind::COMBO;
    o.default_value_ = choices;
    // The list needs at least one choice, since front() on an empty vector is undefined. The first
    // choice is number 0, which current_number_ already holds.
    o.current_value_ = combo_choices(choices).front();
    o.on_change_ = std::move(on_change);
    return o;
}

Option Option::button(OnChange on_change) {
    Option o;
    o.on_change_ = std::move(on_change);
    return o;
}

const char* Option::kind_name() const {
    switch (kind_) {
    case OptionKind::CHECK:
        return "check";
    case OptionKind::SPIN:
        return "spin";
    case OptionKind::COMBO:
        return "combo";
    case OptionKind::STRING:
        return "string";
    case OptionKind::BUTTON:
        break;
    }
    return "button";
}

int Option::integer() const {
    std::lock_guard<std::mutex> guard(values_lock());
    return current_number_;
}

bool Option::enabled() const {
    std::lock_guard<std::mutex> guard(values_lock());
    return current_number_ != 0;
}

int Option::choice() const {
    std::lock_guard<std::mutex> guard(values_lock());
    return current_number_;
}

std::string Option::text() const {
    std::lock_guard<std::mutex> guard(values_lock());
    return current_value_;
}

int Option::value_of(const std::string& text) const {
    switch (kind_) {
    case OptionKind::SPIN: {
        float number = 0;
        read_leading_number(text, number);
        // The cast drops the fraction toward zero: "3.9" gives 3 and "-3.9" gives -3.
        return int(number);
    }
    case OptionKind::CHECK:
        return text == "true";
    case OptionKind::COMBO: {
        const std::vector<std::string> choices = combo_choices(default_value_);
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (equal_ignoring_case(choices[i], text)) return int(i);
        return 0;
    }
    case OptionKind::STRING:
    case OptionKind::BUTTON:
        break;
    }
    return 0;
}

bool Option::assign(const std::string& value) {
    if (kind_ != OptionKind::BUTTON && value.empty()) return false;
    if (kind_ == OptionKind::CHECK && value != "true" && value != "false") return false;
    if (kind_ == OptionKind::SPIN) {
        float number = 0;
        // The range is tested before the fraction is dropped: with a maximum of 16, "16.5" is
        // refused although it would truncate to 16.
        if (!read_leading_number(value, number) || number < float(min_) || number > float(max_)) return false;
    }
    if (kind_ == OptionKind::COMBO) {
        std::istringstream words(default_value_);
        bool found = false;
        for (std::string word; words >> word && !found;) found = equal_ignoring_case(word, value);
        if (!found || value == "var") return false;
    }
    if (kind_ != OptionKind::BUTTON) {
        const int number = value_of(value);
        std::lock_guard<std::mutex> guard(values_lock());
        current_value_ = value;
        current_number_ = number;
    }
    // The guard ended with the block above. A handler that reads the option through integer() or
    // text() would otherwise lock a mutex its own thread already holds.
    if (on_change_) on_change_(*this);
    return true;
}

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    std::size_t n = std::min(a.size(), b.size());
    // Bytes compare as unsigned, so those above 127 sort after ASCII. When one name is a prefix of
    // the other, the shorter comes first.
    for (std::size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]);
    return a.size() < b.size();
}

void OptionsMap::add(const std::string& name, const Option& option) {
    Option& entry = options_[name];
    // The copy overwrites the whole entry, its index included, so the index has to be set after
    // it.
    entry = option;
    entry.index_ = insert_count_++;
}

Option& OptionsMap::operator[](const std::string& name) {
    return const_cast<Option&>(static_cast<const OptionsMap&>(*this)[name]);
}

const Option& OptionsMap::operator[](const std::string& name) const {
    const auto it = options_.find(name);
    if (it == options_.end()) {
        print_error_line("No option is named " + name);
        std::abort();
    }
    return it->second;
}

bool OptionsMap::contains(const std::string& name) const { return options_.count(name) != 0; }

std::vector<std::pair<std::string, std::string>> OptionsMap::values() const {
    std::vector<std::pair<std::string, std::string>> ordered(options_.size());
    // Each option goes to the slot of its index; a button leaves its slot with an empty name,
    // which the erase below removes. text() locks for one option at a time, so the list is no
    // snapshot of a single moment.
    for (const auto& [name, option] : options_)
        if (option.index_ < ordered.size() && option.kind_ != OptionKind::BUTTON)
            ordered[option.index_] = {name, option.text()};
    ordered.erase(
        std::remove_if(ordered.begin(), ordered.end(), [](const auto& v) { return v.first.empty(); }),
        ordered.end());
    return ordered;
}

std::string OptionsMap::listing() const {
    // Reads defaults and ranges, which assign() leaves alone, so it takes no lock. A slot that no
    // option claimed stays null and is skipped.
    std::vector<const std::pair<const std::string, Option>*> ordered(options_.size());
    for (const auto& entry : options_)
        if (entry.second.index_ < ordered.size()) ordered[entry.second.index_] = &entry;

    std::ostringstream out;
    for (const auto* entry : ordered) {
        if (!entry) continue;
        const Option& o = entry->second;
        out << "\noption name " << entry->first << " type " << o.kind_name();
        if (o.kind_ == OptionKind::STRING || o.kind_ == OptionKind::CHECK || o.kind_ == OptionKind::COMBO)
            out << " default " << o.default_value_;
        else if (o.kind_ == OptionKind::SPIN)
            out << " default " << o.default_value_ << " min " << o.min_ << " max " << o.max_;
    }
    return out.str();
}
