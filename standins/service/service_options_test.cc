/*
 * Checks that ParseFlags fills every ServiceOptions field and refuses each malformed flag with an
 * error naming it. It also checks that ApplyControlText applies known keys while skipping
 * comments, blank lines, unknown keys and bad values.
 */
#include "service_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace standin {
namespace {

TEST(ParseFlagsTest, AppliesFlagsAndRefusesBadOnes) {
  ServiceOptions options;
  std::string error;
  ASSERT_TRUE(ParseFlags(
      {"--console", "--port=6001", "--log=C:\\l.jsonl", "--control=c.txt",
       "--ready-file=r", "--status=500", "--delay-ms=250", "--mode=close",
       "--start-delay-ms=40000", "--stop-delay-ms=3000"},
      &options, &error))
      << error;
  EXPECT_TRUE(options.console);
  EXPECT_EQ(options.port, 6001);
  EXPECT_EQ(options.log_path, "C:\\l.jsonl");
  EXPECT_EQ(options.control_path, "c.txt");
  EXPECT_EQ(options.ready_path, "r");
  EXPECT_EQ(options.behaviour.status, 500);
  EXPECT_EQ(options.behaviour.delay_ms, 250);
  EXPECT_EQ(options.behaviour.mode, AnswerMode::kClose);
  EXPECT_EQ(options.behaviour.start_delay_ms, 40000);
  EXPECT_EQ(options.behaviour.stop_delay_ms, 3000);

  // Each entry tests one refusal: an out-of-range port or status, non-digits, a sign, an unknown
  // mode or key, no "--" prefix, and no '='.
  for (const char* bad :
       {"--port=0", "--port=65536", "--port=x", "--status=99", "--status=1000",
        "--delay-ms=-1", "--mode=sleep", "--what=1", "console", "--status"}) {
    ServiceOptions unused;
    EXPECT_FALSE(ParseFlags({bad}, &unused, &error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

TEST(ApplyControlTextTest, OverridesKnownKeysAndSkipsTheRest) {
  Behaviour behaviour;
  behaviour.status = 201;
  behaviour.delay_ms = 5;
  // Mixes CRLF and LF endings, spaces around '=', and a final line without a newline that must
  // still be applied.
  ApplyControlText(
      "# misbehave\r\nstatus = 503\r\nmode=hang\r\n\r\nbogus=1\ndelay-ms=abc\n"
      "start-delay-ms=1500\nstop-delay-ms=2500",
      &behaviour);
  EXPECT_EQ(behaviour.status, 503);
  EXPECT_EQ(behaviour.mode, AnswerMode::kHang);
  // "delay-ms=abc" is ignored, so the earlier 5 stays, while status 201 is overridden.
  EXPECT_EQ(behaviour.delay_ms, 5);
  EXPECT_EQ(behaviour.start_delay_ms, 1500);
  EXPECT_EQ(behaviour.stop_delay_ms, 2500);
}

}  // namespace
}  // namespace standin
