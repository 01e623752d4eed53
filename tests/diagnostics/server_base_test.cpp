/*
 * Checks which settings are accepted as the base address of the server and in what form they come
 * back. The first part feeds strings straight to the parser through a table of cases. The second
 * sets the environment variable and asks through the command, where a refused value turns into a
 * null answer and not into an error.
 */
#include "diagnostics/server_base.h"

#include <gtest/gtest.h>

#include "testkit/testkit.h"

namespace qm {
namespace {

struct BaseCase {
  const char* value;
  const char* expected;  // nullptr: no base
};

class ServerBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(ServerBase, AcceptsOnlyPlainHttpsUrls) {
  const auto got = parse_server_base(GetParam().value);
  if (GetParam().expected == nullptr) {
    // The message is evaluated when the check fails, which is just when got holds a value to
    // print.
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, GetParam().expected);
  }
}

// Spaces, line feeds, a query, a fragment or a user name rule the whole value out; nothing is cut
// off to save it. In an accepted one the scheme becomes lower case, the host keeps its case and
// all trailing slashes go.
INSTANTIATE_TEST_SUITE_P(Values, ServerBase,
                         ::testing::Values(BaseCase{"", nullptr}, BaseCase{"https://", nullptr},
                                           BaseCase{"https:///x", nullptr},
                                           BaseCase{"http://example.test", nullptr},
                                           BaseCase{"ftp://example.test", nullptr},
                                           BaseCase{"example.test", nullptr},
                                           BaseCase{"https://example.test/a b", nullptr},
                                           BaseCase{"https://example.test/?x=1", nullptr},
                                           BaseCase{"https://example.test#f", nullptr},
                                           BaseCase{"https://user@evil.test", nullptr},
                                           BaseCase{"https://example.test\n", nullptr},
                                           BaseCase{"https://example.test", "https://example.test"},
                                           BaseCase{"HTTPS://Example.test/api//", "https://Example.test/api"},
                                           BaseCase{"https://127.0.0.1:8443/", "https://127.0.0.1:8443"}));

TEST(ServerBaseCommand, AnswersTheSettingOrNull) {
  NullHost host;
  App app(host);
  {
    // The variable is set again in each block, and the same App must follow the change.
    test::EnvGuard env("QUILLMARK_SERVER_BASE", "https://updates.example.test/v2/");
    const auto r = test::call(app, "diag_server_base");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value, json("https://updates.example.test/v2"));
  }
  {
    test::EnvGuard env("QUILLMARK_SERVER_BASE", "http://updates.example.test");
    EXPECT_EQ(test::call(app, "diag_server_base").value, json(nullptr));
  }
  {
    test::EnvGuard env("QUILLMARK_SERVER_BASE", "");
    EXPECT_EQ(test::call(app, "diag_server_base").value, json(nullptr));
  }
}

}  // namespace
}  // namespace qm
