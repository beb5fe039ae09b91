// The option registry: every setting a UCI client can see and change. Values are held as text and
// converted on every read. The command loop writes them while searches may read them, so every read and
// write of a value takes one lock: a running search sees either the old or the new value, never a torn one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Option;
using OnChange = std::function<void(const Option&)>;

class Option {
public:
    static constexpr std::uint64_t UNREGISTERED = ~std::uint64_t(0);

    // A button with empty values, zero bounds and no handler.
    Option() = default;

    static Option string_option(const std::string& default_value, OnChange on_change = nullptr);
    static Option check(bool default_value, OnChange on_change = nullptr);
    static Option spin(double default_value, int min, int max, OnChange on_change = nullptr);
    // `choices` is the whole list, "Both var Off var White": the default choice, then "var" before each choice.
    static Option combo(const std::string& choices, const std::string& default_choice,
                        OnChange on_change = nullptr);
    static Option button(OnChange on_change = nullptr);

    // A spin's leading number in single precision; for other kinds 1 when the value is exactly "true",
    // else 0. Callers truncate where they need a whole number.
    double number() const;
    std::string text() const;
    // True when the value equals the text without regard to letter case.
    bool equals(std::string_view text) const;

    // Assigns a value by the rules of the option's kind and runs the handler. A rejected value changes
    // nothing, runs no handler and returns false.
    bool assign(const std::string& value);

    const std::string& kind() const { return kind_; }
    const std::string& default_value() const { return default_value_; }
    int min() const { return min_; }
    int max() const { return max_; }
    std::uint64_t index() const { return index_; }

private:
    friend class OptionsMap;

    std::string default_value_;
    std::string current_value_;
    std::string kind_ = "button";
    int min_ = 0, max_ = 0;
    std::uint64_t index_ = UNREGISTERED; // entries made by operator[] are never listed
    OnChange on_change_ = nullptr;
};

// Reads the leading decimal number of a text in single precision. False when the text does not begin
// with a number or the number is not finite.
bool read_leading_number(std::string_view text, float& number);

// Orders names letter case aside: "hash" and "Hash" are one key.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class OptionsMap {
public:
    // Registers an option under its name; its index is the number of options registered before it.
    void add(const std::string& name, const Option& option);
    // The option of that name. No option of that name is a fault of the caller: the program ends with a
    // message on standard error. Ask contains() first where a name comes from outside.
    Option& operator[](const std::string& name);
    const Option& operator[](const std::string& name) const;
    bool contains(const std::string& name) const;
    std::size_t size() const { return options_.size(); }
    // The "uci" listing in registration order; every option line begins with a newline.
    std::string listing() const;
    // The name and current value of every registered option that holds one (all but the buttons), in
    // registration order.
    std::vector<std::pair<std::string, std::string>> values() const;

private:
    std::map<std::string, Option, CaseInsensitiveLess> options_;
    std::uint64_t insert_count_ = 0;
};
