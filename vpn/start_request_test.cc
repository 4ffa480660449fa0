/*
 * Table-driven tests that build start bodies from argument maps. Each result is compared byte for
 * byte with the expected JSON or with the failure message. A fake VpnSystem decides which
 * smart-route files exist. The fixture's Build makes a fresh StartRequest on every call from
 * service_dir_ and data_dir_, so a test may change those members first. The cases cover field
 * order, the value kinds each key accepts, the need for both smart-route files, errors for
 * required arguments, escaping at every position of a value, dropping of non-UTF-8 strings, and a
 * strict parse that must return every written string unchanged.
 */
#include "vpn/start_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vpn/testing/fake_vpn_system.h"
#include "vpn/testing/json_oracle.h"

namespace devozore {
namespace {

using ui::EncodableList;
using ui::EncodableMap;
using ui::EncodableValue;

class StartRequestTest : public ::testing::Test {
 protected:
  // Builds the body with a request made for service_dir_ and data_dir_;
  // nullopt with the message in `error_` on failure.
  std::optional<std::string> Build(const EncodableMap& arguments) {
    // Constructed here rather than once per fixture so that edits to service_dir_ and data_dir_
    // made inside a test body take effect.
    const StartRequest request(system_, service_dir_, data_dir_);
    // The sentinel text shows whether a failing Build wrote to the output; the check below
    // requires it to survive every failure.
    std::string body = "untouched";
    const OpResult result = request.Build(arguments, &body);
    // Every result must pair success with an empty message and failure with a non-empty one.
    EXPECT_EQ(result.ok, result.message.empty());
    if (!result.ok) {
      EXPECT_EQ(body, "untouched");
      error_ = result.message;
      return std::nullopt;
    }
    return body;
  }

  // A shared pointer, so the test keeps changing existing_paths while the request holds the same
  // fake.
  std::shared_ptr<FakeVpnSystem> system_ = std::make_shared<FakeVpnSystem>();
  std::filesystem::path service_dir_ = TestPath("/opt/devozore/service");
  std::filesystem::path data_dir_;  // none: no "work_dir"
  std::string error_;
};

// The two required arguments at their minimum ("s" and "t"), so the expected bodies differ only in
// the settings fields.
EncodableMap WithSettings(EncodableMap settings) {
  return {{"servers", EncodableList{"s"}},
          {"token", "t"},
          {"settings", std::move(settings)}};
}

// Each body also fixes the field order. For example, the "lists" case drops "", 5, true and the
// nested list. The element "d,e" is joined unescaped, which gives "c,d,e".
TEST_F(StartRequestTest, WritesFieldsInOrder) {
  const struct {
    const char* name;
    EncodableMap arguments;
    std::string body;
  } cases[] = {
      {"shortest",
       {{"servers", EncodableList{"s"}}, {"token", "t"}},
       R"({"servers":"s","token":"t","dns_cache":true})"},
      {"lists keep non-empty strings only",
       {{"servers", EncodableList{"a", "", 5, "b"}},
        {"backup_servers", EncodableList{"c", true, "d,e"}},
        {"donotRoute", EncodableList{EncodableList{"x"}, "10.0.0.0/8"}},
        {"token", "t"}},
       R"({"servers":"a,b","backup_servers":"c,d,e","token":"t",)"
       R"("protected_ip":"10.0.0.0/8","dns_cache":true})"},
      {"backup servers all empty",
       {{"servers", EncodableList{"s"}},
        {"backup_servers", EncodableList{"", ""}},
        {"token", "t"}},
       R"({"servers":"s","token":"t","dns_cache":true})"},
      {"every setting",
       WithSettings({{"dns", "1.1.1.1"},
                     {"httpProxy", "h:1"},
                     {"socks5Proxy", "s:2"},
                     {"disableTUN", true},
                     {"unknown", "ignored"}}),
       R"({"servers":"s","token":"t","dns":"1.1.1.1","http_proxy":"h:1",)"
       R"("socks5_proxy":"s:2","enable_tun":false,"dns_cache":true})"},
      {"disableTUN 0 enables the tunnel",
       WithSettings({{"disableTUN", int32_t{0}}}),
       R"({"servers":"s","token":"t","enable_tun":true,"dns_cache":true})"},
      {"disableTUN int64", WithSettings({{"disableTUN", int64_t{-1}}}),
       R"({"servers":"s","token":"t","enable_tun":false,"dns_cache":true})"},
      {"disableTUN string is absent", WithSettings({{"disableTUN", "true"}}),
       R"({"servers":"s","token":"t","dns_cache":true})"},
      {"empty setting strings", WithSettings({{"dns", ""}, {"httpProxy", 5}}),
       R"({"servers":"s","token":"t","dns_cache":true})"},
      {"settings as a list",
       {{"servers", EncodableList{"s"}},
        {"token", "t"},
        {"settings", EncodableList{EncodableMap{{"dns", "x"}}}}},
       R"({"servers":"s","token":"t","dns_cache":true})"},
      {"smart route without its files",
       WithSettings({{"enableSmartRoute", true}}),
       R"({"servers":"s","token":"t","dns_cache":true})"},
  };
  // The case name is traced, and error_ is printed when a case fails unexpectedly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Build(c.arguments), c.body) << error_;
  }
}

// Each key the builder reads takes its own kinds of value only; every other
// kind fails a required argument and writes no field for an optional one.
TEST_F(StartRequestTest, EachKeyTakesItsOwnKindsOnly) {
  // Both smart-route files exist here, so any value that counts as true for enableSmartRoute adds
  // both file fields.
  system_->existing_paths = {TestPath("/opt/devozore/service/cncidr.dat"),
                             TestPath("/opt/devozore/service/cndomain.dat")};
  const std::string smart_route =
      R"({"servers":"s","token":"t","smart_cncidr_file":")" +
      TestPathJson("/opt/devozore/service/cncidr.dat") +
      R"(","smart_domain_file":")" +
      TestPathJson("/opt/devozore/service/cndomain.dat") +
      R"(","dns_cache":true})";
  const std::string plain = R"({"servers":"s","token":"t","dns_cache":true})";
  // From this list only "a" survives: the integer, the null and the nested list are all dropped.
  const EncodableList mixed_list = {"a", 5, EncodableValue(),
                                    EncodableList{"b"}};
  const struct {
    const char* key;
    bool in_settings;
    EncodableValue value;
    std::string written;  // the body, or the error message
  } cases[] = {
      {"servers", false, mixed_list,
       R"({"servers":"a","token":"t","dns_cache":true})"},
      {"servers", false, "x", "Servers list is empty"},
      {"servers", false, int32_t{7}, "Servers list is empty"},
      {"servers", false, EncodableMap{{"dns", "y"}}, "Servers list is empty"},
      {"token", false, EncodableList{"t"}, "Token is empty"},
      {"token", false, true, "Token is empty"},
      {"token", false, std::vector<uint8_t>{0x61}, "Token is empty"},
      {"backup_servers", false, mixed_list,
       R"({"servers":"s","backup_servers":"a","token":"t","dns_cache":true})"},
      {"backup_servers", false, "x", plain},
      {"backup_servers", false, std::vector<uint8_t>{0x61}, plain},
      {"donotRoute", false, mixed_list,
       R"({"servers":"s","token":"t","protected_ip":"a","dns_cache":true})"},
      {"donotRoute", false, EncodableMap{{"a", "b"}}, plain},
      {"settings", false, EncodableMap{{"dns", "y"}},
       R"({"servers":"s","token":"t","dns":"y","dns_cache":true})"},
      {"settings", false, "x", plain},
      {"dns", true, "x",
       R"({"servers":"s","token":"t","dns":"x","dns_cache":true})"},
      {"dns", true, int32_t{7}, plain},
      {"dns", true, EncodableList{"x"}, plain},
      {"httpProxy", true, "x",
       R"({"servers":"s","token":"t","http_proxy":"x","dns_cache":true})"},
      {"httpProxy", true, true, plain},
      {"socks5Proxy", true, "x",
       R"({"servers":"s","token":"t","socks5_proxy":"x","dns_cache":true})"},
      {"socks5Proxy", true, 1.0, plain},
      {"enableSmartRoute", true, int64_t{7}, smart_route},
      {"enableSmartRoute", true, int32_t{0}, plain},
      {"enableSmartRoute", true, 1.0, plain},
      {"enableSmartRoute", true, "x", plain},
      {"enableSmartRoute", true, EncodableList{true}, plain},
      {"enableSmartRoute", true, EncodableValue(), plain},
      {"disableTUN", true, false,
       R"({"servers":"s","token":"t","enable_tun":true,"dns_cache":true})"},
      {"disableTUN", true, int64_t{7},
       R"({"servers":"s","token":"t","enable_tun":false,"dns_cache":true})"},
      {"disableTUN", true, 1.0, plain},
      {"disableTUN", true, EncodableValue(), plain},
      {"disableTUN", true, "x", plain},
  };
  for (const auto& c : cases) {
    // The variant index names the value's kind in the trace, because several cases share a key.
    SCOPED_TRACE(std::string(c.key) + ", kind " +
                 std::to_string(c.value.index()));
    // Rebuilt for every case; assigning to "servers" or "token" replaces the default, and
    // in_settings puts the key inside a settings map of its own.
    EncodableMap arguments = {{"servers", EncodableList{"s"}}, {"token", "t"}};
    if (c.in_settings) {
      arguments["settings"] = EncodableMap{{c.key, c.value}};
    } else {
      arguments[c.key] = c.value;
    }
    const std::optional<std::string> body = Build(arguments);
    // value_or lets one expected string stand for either a body or an error message.
    EXPECT_EQ(body.value_or(error_), c.written);
  }
}

// Smart-route fields need a true-counting value and both files. For example, int32 2 writes them,
// while "true" or a single existing file writes neither.
TEST_F(StartRequestTest, SmartRouteNeedsBothFiles) {
  const std::filesystem::path cidr =
      TestPath("/opt/devozore/service/cncidr.dat");
  const std::filesystem::path domain =
      TestPath("/opt/devozore/service/cndomain.dat");
  const struct {
    std::set<std::filesystem::path> existing;
    EncodableValue enable;
    bool written;
  } cases[] = {
      {{cidr, domain}, true, true},
      {{cidr, domain}, int32_t{2}, true},
      {{cidr, domain}, int64_t{1}, true},
      {{cidr, domain}, false, false},
      {{cidr, domain}, int32_t{0}, false},
      {{cidr, domain}, "true", false},
      {{cidr}, true, false},
      {{domain}, true, false},
  };
  for (const auto& c : cases) {
    system_->existing_paths = c.existing;
    const std::string fields =
        R"("smart_cncidr_file":")" +
        TestPathJson("/opt/devozore/service/cncidr.dat") +
        R"(","smart_domain_file":")" +
        TestPathJson("/opt/devozore/service/cndomain.dat") + "\"";
    // When the files are written, they sit between token and dns_cache, followed by a comma.
    EXPECT_EQ(Build(WithSettings({{"enableSmartRoute", c.enable}})),
              R"({"servers":"s","token":"t",)" +
                  (c.written ? fields + "," : std::string()) +
                  R"("dns_cache":true})");
  }
}

// With service_dir_ cleared, the request looks up and writes the bare names, so existing_paths
// must hold those relative paths exactly. work_dir comes after the smart-route fields.
TEST_F(StartRequestTest, WritesTheFoldersItWasMadeFor) {
  data_dir_ = TestPath("/home/u/AppData/Local/Devozore");
  service_dir_.clear();  // no service folder: bare file names
  system_->existing_paths = {"cncidr.dat", "cndomain.dat"};
  EXPECT_EQ(Build(WithSettings({{"enableSmartRoute", true}})),
            R"({"servers":"s","token":"t","smart_cncidr_file":"cncidr.dat",)"
            R"("smart_domain_file":"cndomain.dat",)"
            R"("work_dir":")" +
                TestPathJson("/home/u/AppData/Local/Devozore") +
                R"(","dns_cache":true})");
}

// The order of these messages follows the order of the checks in Build. A servers value that is a
// string, rather than a list, reads as an empty list.
TEST_F(StartRequestTest, RejectsMissingRequiredArguments) {
  const struct {
    EncodableMap arguments;
    const char* message;
  } cases[] = {
      {{}, "Missing servers argument"},
      {{{"token", "t"}}, "Missing servers argument"},
      {{{"servers", "a"}, {"token", "t"}}, "Servers list is empty"},
      {{{"servers", EncodableList{"", 1, EncodableValue()}}, {"token", "t"}},
       "Servers list is empty"},
      {{{"servers", EncodableList{}}}, "Servers list is empty"},
      {{{"servers", EncodableList{"s"}}}, "Missing token argument"},
      {{{"servers", EncodableList{"s"}}, {"token", ""}}, "Token is empty"},
      {{{"servers", EncodableList{"s"}}, {"token", 5}}, "Token is empty"},
      {{{"servers", EncodableList{"s"}}, {"token", EncodableValue()}},
       "Token is empty"},
      {{{"servers", EncodableList{"s"}}, {"token", "t\xFF"}},
       "Token is not valid UTF-8"},
      // Keys are matched as strings only.
      {{{EncodableValue(std::vector<uint8_t>{'s'}), EncodableList{"s"}}},
       "Missing servers argument"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Build(c.arguments), std::nullopt);
    EXPECT_EQ(error_, c.message);
  }
  // The fixture's Build always passes a pointer, so the null output is tested on a request made
  // here.
  const StartRequest request(system_, service_dir_, data_dir_);
  const OpResult no_output = request.Build(WithSettings({}), nullptr);
  EXPECT_FALSE(no_output.ok);
  EXPECT_EQ(no_output.message, "Internal error: payload pointer is null");
}

TEST_F(StartRequestTest, EscapesStringValues) {
  const struct {
    std::string value;
    std::string written;
  } cases[] = {
      {"a\"b", R"(a\"b)"},
      {"a\tb", R"(a\tb)"},
      {"a\\b", R"(a\\b)"},
      {"l\nr\r", R"(l\nr\r)"},
      {std::string("\0\x01\x1F\x7F", 4), "\\u0000\\u0001\\u001F\x7F"},
      {"\b\f", R"(\u0008\u000C)"},
      {"/ caf\xC3\xA9 \xF0\x9F\x98\x80", "/ caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        Build({{"servers", EncodableList{"s"}}, {"token", c.value}}),
        R"({"servers":"s","token":")" + c.written + R"(","dns_cache":true})");
  }
}

// Values are scanned eight bytes at a time: a byte that needs care is found
// wherever it sits in a long value.
TEST_F(StartRequestTest, FindsSpecialBytesAtEveryPosition) {
  // An empty written text marks a value that must be dropped; these are the two bytes that are not
  // valid UTF-8 here.
  const struct {
    std::string special;
    std::string written;  // empty: the value is dropped
  } cases[] = {
      {"\"", "\\\""},           {"\\", "\\\\"},      {"\t", "\\t"},
      {"\x01", "\\u0001"},      {"\x1F", "\\u001F"}, {"\x7F", "\x7F"},
      {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", ""},        {"\xC3", ""},
  };
  for (const auto& c : cases) {
    // Each value is 18 bytes long with the special text at offsets 0 to 17, so it falls in the
    // first, second and third eight-byte block and on each block's edges.
    for (size_t position = 0; position <= 17; ++position) {
      const std::string before(position, 'a');
      const std::string after(17 - position, 'b');
      const std::string head = R"({"servers":"s","token":"t",)";
      // A dropped dns value leaves only the required fields and dns_cache.
      const std::string expected =
          c.written.empty() ? head + R"("dns_cache":true})"
                            : head + R"("dns":")" + before + c.written + after +
                                  R"(","dns_cache":true})";
      SCOPED_TRACE(testing::PrintToString(c.special) + " at " +
                   std::to_string(position));
      EXPECT_EQ(Build({{"servers", EncodableList{"s"}},
                       {"token", "t"},
                       {"settings",
                        EncodableMap{{"dns", before + c.special + after}}}}),
                expected);
    }
  }
}

// Strings that are not UTF-8 cannot be written into JSON. Optional ones are
// dropped like a value of the wrong kind.
TEST_F(StartRequestTest, DropsStringsThatAreNotUtf8) {
  // Bad strings are dropped one by one: "ok" still forms the servers list, while the bad protected
  // address and the bad dns write no field.
  EXPECT_EQ(Build({{"servers", EncodableList{"\xC0\xAF", "ok"}},
                   {"donotRoute", EncodableList{"\xED\xA0\x80"}},
                   {"token", "t"},
                   {"settings", EncodableMap{{"dns", "\xFF"}}}}),
            R"({"servers":"ok","token":"t","dns_cache":true})");
  // Within one list only the bad elements go, so "a,c" remains. A dropped dns does not stop
  // disableTUN from writing.
  EXPECT_EQ(Build({{"servers", EncodableList{"a", "b\xE2\x82", "c"}},
                   {"backup_servers", EncodableList{"d", "e\xF4\x90\x80\x80"}},
                   {"token", "t"},
                   {"settings", EncodableMap{{"dns", "\xC3\xA9\xC3"},
                                             {"disableTUN", true}}}}),
            R"({"servers":"a,c","backup_servers":"d","token":"t",)"
            R"("enable_tun":false,"dns_cache":true})");
  // A servers list whose only element is dropped fails like an empty one.
  EXPECT_EQ(Build({{"servers", EncodableList{"\x80"}}, {"token", "t"}}),
            std::nullopt);
  EXPECT_EQ(error_, "Servers list is empty");
}

// Every string the builder writes comes back unchanged from a strict parser,
// whatever bytes (below 0x80) or UTF-8 sequences it holds.
TEST_F(StartRequestTest, BodiesParseStrictlyAndRoundTrip) {
  // The data folder holds quotes and a multi-byte character, so the work_dir text must also be
  // escaped and read back intact.
  data_dir_ = TestPath("/home/\"q\" \xC3\xA9/x/Devozore");
  std::string every_byte;
  // Every byte from 0x01 to 0x7F, including the quote, backslash and comma; the NUL is added
  // separately below.
  for (int c = 1; c < 0x80; ++c) every_byte.push_back(static_cast<char>(c));
  const std::vector<std::string> values = {
      std::string("\0", 1) + every_byte,
      every_byte,
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF",
      "\"\\\"\\\\",
      "\x7F\x1F\x01\t",
  };
  for (const std::string& value : values) {
    const EncodableMap arguments = {
        {"servers", EncodableList{value, value}},
        {"backup_servers", EncodableList{value}},
        {"token", value},
        {"donotRoute", EncodableList{value}},
        {"settings", EncodableMap{{"dns", value},
                                  {"httpProxy", value},
                                  {"socks5Proxy", value},
                                  {"disableTUN", false}}}};
    const std::optional<std::string> body = Build(arguments);
    ASSERT_TRUE(body.has_value()) << error_;
    // A body that the strict oracle cannot parse fails here and prints the body.
    const auto members = ParseFlatJsonObject(*body);
    ASSERT_TRUE(members.has_value()) << *body;
    // Expected string members carry a leading quote, while the booleans are bare literals; the
    // comparison covers every member, so an extra or missing field fails.
    const JsonMembers expected = {
        {"servers", "\"" + value + "," + value},
        {"backup_servers", "\"" + value},
        {"token", "\"" + value},
        {"protected_ip", "\"" + value},
        {"dns", "\"" + value},
        {"http_proxy", "\"" + value},
        {"socks5_proxy", "\"" + value},
        {"enable_tun", "true"},
        {"work_dir", "\"" + TestPathText("/home/\"q\" \xC3\xA9/x/Devozore")},
        {"dns_cache", "true"},
    };
    EXPECT_EQ(*members, expected);
  }
}

}  // namespace
}  // namespace devozore
