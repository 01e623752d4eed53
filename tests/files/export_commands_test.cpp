// Temporary export names: the clock gives them, and two of one process are never equal even
// when the clock does not move on between them.
#include "commands/files/export_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qm {
namespace {

TEST(ExportNames, NeverRepeatWithinTheProcess) {
  std::set<unsigned long long> seen;
  unsigned long long last = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string name = next_export_name();
    ASSERT_TRUE(name.starts_with("docx-") && name.ends_with("00.tmp")) << name;
    const unsigned long long n = std::stoull(name.substr(5, name.size() - 9));
    EXPECT_GT(n, last) << name;
    last = n;
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), 5000u);
}

}  // namespace
}  // namespace qm
