#include <gtest/gtest.h>

#include "relay/flags.h"

namespace velmor::relay {
namespace {

TEST(RelayFlags, ParseCases) {
  struct Case {
    std::vector<std::string> args;
    FlagSet::Result result;
    std::string local, paths;
    std::vector<std::string> rest;
  };
  using R = FlagSet::Result;
  const std::vector<Case> cases = {
      {{}, R::ok, "127.0.0.1:40000", "", {}},
      {{"-local", "a:1"}, R::ok, "a:1", "", {}},
      {{"-local=a:1", "--paths=x:1,y:2"}, R::ok, "a:1", "x:1,y:2", {}},
      {{"--local", "a:1", "-paths="}, R::ok, "a:1", "", {}},
      {{"-paths", "-local"}, R::ok, "127.0.0.1:40000", "-local", {}},  // a value may start with a dash
      {{"-local", "a:1", "stop", "-paths", "x:1"}, R::ok, "a:1", "", {"stop", "-paths", "x:1"}},
      {{"-", "-local", "a:1"}, R::ok, "127.0.0.1:40000", "", {"-", "-local", "a:1"}},
      {{"--", "-local", "a:1"}, R::ok, "127.0.0.1:40000", "", {"-local", "a:1"}},
      {{"-local"}, R::error, "", "", {}},
      {{"-nope", "1"}, R::error, "", "", {}},
      {{"---local", "a"}, R::error, "", "", {}},
      {{"-=a"}, R::error, "", "", {}},
      {{"-h"}, R::help, "", "", {}},
      {{"--help"}, R::help, "", "", {}},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    FlagSet f("client");
    f.add("local", "127.0.0.1:40000", "local UDP address for the tunnel");
    f.add("paths", "", "comma-separated host:port list");
    std::string message;
    ASSERT_EQ(f.parse(c.args, message), c.result);
    if (c.result == R::ok) {
      EXPECT_EQ(f.get("local"), c.local);
      EXPECT_EQ(f.get("paths"), c.paths);
      EXPECT_EQ(f.rest(), c.rest);
      EXPECT_EQ(message, "");
    } else {
      // The option list names the mode and every option with its help and default.
      EXPECT_NE(message.find("client"), std::string::npos);
      EXPECT_NE(message.find("-paths"), std::string::npos);
      EXPECT_NE(message.find("local UDP address for the tunnel (default \"127.0.0.1:40000\")"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace velmor::relay
