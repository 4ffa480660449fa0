/*
 * Pins the exact log line for one record in which every field is set, including quotes that need
 * escaping.
 */
#include "request_record.h"

#include <gtest/gtest.h>

#include <string>

namespace standin {
namespace {

TEST(FormatRecordTest, WritesEveryFieldInOrder) {
  RequestRecord record;
  record.request_line = "POST /start HTTP/1.1";
  record.method = "POST";
  record.target = "/start";
  record.version = "HTTP/1.1";
  record.headers = {{"Content-Type", "application/json"}, {"X", "a\"b"}};
  record.body = "{\"k\":1}";
  // The explicit length of 4 is needed because the literal holds a NUL that would otherwise end
  // it; raw_hex must show all four bytes as 0d0a00ff.
  record.raw = std::string("\r\n\x00\xff", 4);
  record.answer = "200";
  EXPECT_EQ(FormatRecord(7, record),
            "{\"seq\":7,\"request_line\":\"POST /start HTTP/1.1\","
            "\"method\":\"POST\",\"target\":\"/start\",\"version\":\"HTTP/"
            "1.1\",\"headers\":[[\"Content-Type\",\"application/json\"],"
            "[\"X\",\"a\\\"b\"]],\"body\":\"{\\\"k\\\":1}\","
            "\"raw_hex\":\"0d0a00ff\",\"answer\":\"200\"}");
}

}  // namespace
}  // namespace standin
