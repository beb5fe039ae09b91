// The option registry of one engine: every setting a UCI client can see and change, with its kind, its
// default and its range, listed in the order of registration. A value is held as the text it was set to
// and as what it means: a spin as a whole number, a check as true or false, a combo as the number of its
// choice. The engine's table of options (frontend/engine.cpp) registers them and says where each value
// goes. Values are read and written under one lock, so a program may read an engine's values from a
// thread of its own while the engine's owner changes them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class OptionKind { BUTTON, CHECK, SPIN, COMBO, STRING };

class Option;
using OnChange = std::function<void(const Option&)>;

class Option {
public:
    static constexpr std::uint64_t UNREGISTERED = ~std::uint64_t(0);

    // A button with no handler.
    Option() = default;

    static Option string_option(const std::string& default_value, OnChange on_change = nullptr);
    static Option check(bool default_value, OnChange on_change = nullptr);
    static Option spin(int default_value, int min, int max, OnChange on_change = nullptr);
    // `choices` is the whole list, "Both var Off var White": the default choice, then "var" before each
    // choice (the default among them).
    static Option combo(const std::string& choices, OnChange on_change = nullptr);
    static Option button(OnChange on_change = nullptr);

    // A spin's value: the leading number of its text, truncated to a whole number.
    int integer() const;
    // A check's value.
    bool enabled() const;
    // A combo's value: the number of its choice in the list, each choice counted once in the order of
    // first appearance ("Both var Off var White": Both 0, Off 1, White 2), whatever the letter case.
    int choice() const;
    // The value as it was set (a combo keeps the letter case it was given).
    std::string text() const;

    // Assigns a value by the rules of the option's kind and runs the handler. A rejected value changes
    // nothing, runs no handler and returns false.
    bool assign(const std::string& value);

    OptionKind kind() const { return kind_; }
    // The kind as the "uci" listing names it.
    const char* kind_name() const;
    std::uint64_t index() const { return index_; }

private:
    friend class OptionsMap;

    // The value that a text accepted by assign() stands for.
    int value_of(const std::string& text) const;

    std::string default_value_; // a combo's whole list
    std::string current_value_;
    int current_number_ = 0; // integer(), enabled() or choice()
    OptionKind kind_ = OptionKind::BUTTON;
    int min_ = 0, max_ = 0;
    std::uint64_t index_ = UNREGISTERED;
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
