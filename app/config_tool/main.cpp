// velmor-config: reads a subscription profile the way the client does and prints the tunnel engine
// configuration the client would write for it on connect.

#include "core/models.h"
#include "core/singbox_config.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "usage: velmor-config PROFILE.json [--region KEY] [--single-exit] [--games-only] [--multipath]\n"
    "                     [--server-id ID]\n"
    "Reads a subscription profile as the client does and prints the tunnel engine configuration\n"
    "the client would write for it. PROFILE.json \"-\" reads the profile from standard input.\n"
    "  --region KEY     main region (default \"turkey\")\n"
    "  --single-exit    every game rule uses the main exit\n"
    "  --games-only     traffic that no rule matches goes out directly\n"
    "  --multipath      anti-lag: write the relay entries\n"
    "  --server-id ID   the exit server that is to serve its region\n"
    "Exit status: 0 configuration printed, 1 bad or unreadable profile, 2 wrong options.\n";

struct Args {
  std::string profile;
  QString region = QStringLiteral("turkey");
  velmor::SingboxConfig::Options options;
};

int usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "velmor-config: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

int fail(const std::string& reason) {
  std::cerr << "error: " << reason << "\n";
  return 1;
}

// Nothing or the parsed arguments; `problem` says what was wrong.
std::optional<Args> parseArgs(int argc, char** argv, std::string& problem) {
  Args args;
  bool havePath = false;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsDone || arg == "-" || arg.empty() || arg[0] != '-') {
      if (havePath) {
        problem = "more than one profile given";
        return std::nullopt;
      }
      args.profile = arg;
      havePath = true;
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto takeValue = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (name == "--region" || name == "--server-id") {
      auto v = takeValue();
      if (!v) {
        problem = name + " needs a value";
        return std::nullopt;
      }
      if (name == "--region") args.region = QString::fromStdString(*v);
      else args.options.serverId = QString::fromStdString(*v);
    } else if (value) {
      problem = name + " takes no value";
      return std::nullopt;
    } else if (name == "--single-exit") {
      args.options.singleExit = true;
    } else if (name == "--games-only") {
      args.options.gamesOnly = true;
    } else if (name == "--multipath") {
      args.options.multipath = true;
    } else {
      problem = "unknown option " + name;
      return std::nullopt;
    }
  }
  if (!havePath) {
    problem = "no profile given";
    return std::nullopt;
  }
  return args;
}

std::optional<std::string> readAll(const std::string& path, std::string& problem) {
  std::ostringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
    if (std::cin.bad()) {
      problem = "cannot read standard input";
      return std::nullopt;
    }
    return text.str();
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    problem = "cannot read " + path + ": it is a directory";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    problem = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  try {
    text << file.rdbuf();
  } catch (const std::exception&) {
    file.setstate(std::ios::badbit);
  }
  if (file.bad()) {
    problem = "cannot read " + path;
    return std::nullopt;
  }
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  std::string problem;
  auto args = parseArgs(argc, argv, problem);
  if (!args) return usage(problem);

  auto text = readAll(args->profile, problem);
  if (!text) return fail(problem);

  // As the client's backend reader does: an empty text is an empty object, and anything but an
  // object reads as an empty one.
  velmor::Json json = velmor::Json::object();
  try {
    if (!text->empty()) json = velmor::Json::parse(*text);
  } catch (const velmor::Json::parse_error& e) {
    return fail("not valid JSON at byte " + std::to_string(e.byte));
  } catch (const velmor::Json::exception&) {
    return fail("not valid JSON: a number is out of range");  // 1e999 and the like
  }
  if (!json.is_object()) json = velmor::Json::object();

  std::string config;
  try {
    auto profile = velmor::Profile::fromJson(json);
    config = velmor::SingboxConfig::build(args->region, profile.servers, args->options).toStdString();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::cout << config << '\n' << std::flush;
  if (!std::cout) return fail("cannot write the configuration");
  return 0;
}
