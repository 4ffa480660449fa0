#include "request_record.h"

#include <gtest/gtest.h>

#include <string>

namespace devozore_service {
namespace {

TEST(EscapeJsonTest, EscapesWhatJsonRequires) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } kCases[] = {
      {"plain", "POST /stop", "POST /stop"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
      {"short escapes", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"other controls", std::string("\x00\x01\x1f\x7f", 4),
       "\\u0000\\u0001\\u001f\\u007f"},
      {"utf-8 passes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"lone continuation", "a\x80z", "a\\ufffdz"},
      {"truncated sequence", "a\xe2\x82", "a\\ufffd\\ufffd"},
      {"overlong", "\xc0\xaf", "\\ufffd\\ufffd"},
      {"surrogate", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EscapeJson(c.in), c.out) << c.name;
  }
}

TEST(FormatRecordTest, WritesEveryFieldInOrder) {
  RequestRecord record;
  record.request_line = "POST /start HTTP/1.1";
  record.method = "POST";
  record.target = "/start";
  record.version = "HTTP/1.1";
  record.headers = {{"Content-Type", "application/json"}, {"X", "a\"b"}};
  record.body = "{\"k\":1}";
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
}  // namespace devozore_service
