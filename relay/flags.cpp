/*
 * Turns command-line arguments into named string values and a list of what follows them. Options
 * must be registered with add() before parse(), which overwrites their values in place; get() then
 * returns the given value or the default. Values stay text, so checking them is left to the
 * caller.
 */
#include "relay/flags.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace velmor::relay {

void FlagSet::add(std::string name, std::string defaultValue, std::string help) {
  options_.push_back({std::move(name), defaultValue, defaultValue, std::move(help)});
}

FlagSet::Option* FlagSet::find(std::string_view name) {
  for (auto& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

// Throws for a name that was not added. The reference points into the option list, so a later
// add() can invalidate it and a later parse() can change its text.
const std::string& FlagSet::get(std::string_view name) const {
  for (const auto& o : options_)
    if (o.name == name) return o.value;
  throw std::out_of_range("no option " + std::string(name));
}

std::string FlagSet::usage() const {
  std::vector<const Option*> sorted;
  for (const auto& o : options_) sorted.push_back(&o);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::string out = "Options of " + name_ + ":\n";
  for (const auto* o : sorted) {
    out += "  -" + o->name + " string\n        " + o->help;
    if (!o->defaultValue.empty()) out += " (default \"" + o->defaultValue + "\")";
    out += "\n";
  }
  return out;
}

FlagSet::Result FlagSet::parse(const std::vector<std::string>& args, std::string& message) {
  rest_.clear();
  std::size_t i = 0;
  auto fail = [&](const std::string& problem) {
    message = problem + "\n" + usage();
    return Result::error;
  };
  for (; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options and is consumed
        ++i;
        break;
      }
    }
    std::string_view body = arg.substr(dashes);
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail("bad option syntax: " + std::string(arg));
    std::string_view name = body;
    std::optional<std::string> value;
    // Only the first '=' splits: -a=b=c gives a the value b=c, and -a= gives it an empty one.
    if (const auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = std::string(body.substr(eq + 1));
    }
    Option* o = find(name);
    if (!o) {
      // Reached only when no such option was added, so a set can define its own h or help.
      if (name == "h" || name == "help") {
        message = usage();
        return Result::help;
      }
      return fail("option provided but not defined: -" + std::string(name));
    }
    if (!value) {
      // The next argument is taken whatever it looks like: in -a -b, the text -b becomes a's
      // value.
      if (i + 1 >= args.size()) return fail("option needs an argument: -" + std::string(name));
      value = args[++i];
    }
    // A repeated option keeps its last value, and values set before an error stay set.
    o->value = std::move(*value);
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())), args.end());
  return Result::ok;
}

}  // namespace velmor::relay
