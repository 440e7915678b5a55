// Command-line options in the usual single-dash style: -name value, -name=value, and the same
// with two dashes. Parsing stops at the first argument that is not an option (or after "--").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor::relay {

class FlagSet {
 public:
  enum class Result { ok, help, error };

  explicit FlagSet(std::string name) : name_(std::move(name)) {}

  void add(std::string name, std::string defaultValue, std::string help);
  // On help or error, message holds what goes to standard error: for an error the problem, then
  // the option list.
  Result parse(const std::vector<std::string>& args, std::string& message);
  const std::string& get(std::string_view name) const;
  // The option list, headed by the set's name, sorted by option name.
  std::string usage() const;
  // Arguments after the options.
  const std::vector<std::string>& rest() const { return rest_; }

 private:
  struct Option {
    std::string name, value, defaultValue, help;
  };
  Option* find(std::string_view name);

  std::string name_;
  std::vector<Option> options_;
  std::vector<std::string> rest_;
};

}  // namespace velmor::relay
