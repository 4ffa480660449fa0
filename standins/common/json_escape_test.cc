/*
 * Tests EscapeJson in both backspace and form-feed forms on each case: plain text, quote and
 * backslash, control bytes and DEL, well-formed UTF-8 of two to four bytes, and each kind of
 * malformed sequence, which must give one replacement per rejected byte.
 */
#include "standins/common/json_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace standin {
namespace {

TEST(EscapeJsonTest, EscapesWhatJsonRequires) {
  const struct {
    const char* name;
    std::string in;
    // The two expected columns differ only where backspace or form feed appears.
    std::string short_out;    // BackspaceFormFeed::kShortEscapes
    std::string unicode_out;  // BackspaceFormFeed::kUnicodeEscapes
  } kCases[] = {
      {"plain", "POST /stop", "POST /stop", "POST /stop"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c", "a\\\"b\\\\c"},
      {"short escapes", "\b\f\n\r\t", "\\b\\f\\n\\r\\t",
       "\\u0008\\u000c\\n\\r\\t"},
      {"other controls", std::string("\x00\x01\x1f\x7f", 4),
       "\\u0000\\u0001\\u001f\\u007f", "\\u0000\\u0001\\u001f\\u007f"},
      {"utf-8 passes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"lone continuation", "a\x80z", "a\\ufffdz", "a\\ufffdz"},
      {"truncated sequence", "a\xe2\x82", "a\\ufffd\\ufffd", "a\\ufffd\\ufffd"},
      {"overlong", "\xc0\xaf", "\\ufffd\\ufffd", "\\ufffd\\ufffd"},
      {"overlong three bytes", "\xe0\x9f\xbf", "\\ufffd\\ufffd\\ufffd",
       "\\ufffd\\ufffd\\ufffd"},
      {"surrogate", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd",
       "\\ufffd\\ufffd\\ufffd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd",
       "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf",
       "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : kCases) {
    // Each input is checked in both forms, so a change to one form cannot go unnoticed in the
    // other.
    EXPECT_EQ(EscapeJson(c.in, BackspaceFormFeed::kShortEscapes), c.short_out)
        << c.name;
    EXPECT_EQ(EscapeJson(c.in, BackspaceFormFeed::kUnicodeEscapes),
              c.unicode_out)
        << c.name;
  }
}

}  // namespace
}  // namespace standin
