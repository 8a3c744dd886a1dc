#include "testing/child_posix.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace ver4::test {
namespace {

// The tests that run their bodies in a child trust what comes back: a lost
// text, a lost exit status or a hang taken for an end would let them pass
// without their body having run.
TEST(ChildTest, TellsHowTheChildEndedAndWhatItSent) {
  const std::string large(200000, 'x');  // more than a pipe holds at once
  struct Case {
    const char* name;
    std::function<std::string()> body;
    ChildEnd want;
  };
  const Case cases[] = {
      {"returns a text", [] { return std::string("sent\n"); }, {true, false, 0, "sent\n"}},
      {"returns more than the pipe holds", [&large] { return large; }, {true, false, 0, large}},
      {"ends with a status of its own", []() -> std::string { ::_exit(3); }, {true, false, 3, ""}},
      {"is killed by a signal",
       []() -> std::string {
         ::raise(SIGKILL);
         return "never";
       },
       {true, false, -1, ""}},
      {"runs where a change stays its own",
       [] {
         ::setenv("VER4_CHILD_TEST", "set", 1);
         return std::string("set");
       },
       {true, false, 0, "set"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildEnd end = RunInChild(c.body);
    EXPECT_EQ(end.started, c.want.started);
    EXPECT_EQ(end.hung, c.want.hung);
    EXPECT_EQ(end.status, c.want.status);
    EXPECT_EQ(end.out, c.want.out);
  }
  EXPECT_EQ(::getenv("VER4_CHILD_TEST"), nullptr);
}

// A child that never ends is killed at the deadline and said to hang; one
// never waited for is killed when it goes. Either is reaped.
TEST(ChildTest, AChildThatNeverEndsIsKilled) {
  const auto forever = []() -> std::string {
    for (;;) ::pause();
  };
  pid_t pid = -1;
  {
    Child child(forever);
    ASSERT_TRUE(child.started());
    pid = child.pid();
    const ChildEnd end = child.Wait(std::chrono::milliseconds(50));
    EXPECT_TRUE(end.hung);
    EXPECT_EQ(end.status, -1);
  }
  EXPECT_NE(::kill(pid, 0), 0);  // no such process any more
  {
    Child child(forever);
    ASSERT_TRUE(child.started());
    pid = child.pid();
  }
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace ver4::test
