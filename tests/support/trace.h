// Failures inside a test helper name the line that called it, the way Wine's tests pass
// __LINE__ into their ok_ helpers: a helper takes `Where where = Where::current()` as its
// last parameter (filled in at the call) and opens a CallerTrace first.
#pragma once

#include <gtest/gtest.h>

#include <source_location>
#include <string>

namespace quillfence::test {

using Where = std::source_location;

class CallerTrace {
 public:
  explicit CallerTrace(const Where& where, const std::string& what = "called from here")
      : trace_(where.file_name(), static_cast<int>(where.line()), what) {}

 private:
  ::testing::ScopedTrace trace_;
};

}  // namespace quillfence::test
