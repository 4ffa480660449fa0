#include "vpn/start_request.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vpn/fake_vpn_system.h"
#include "vpn/utf8_text.h"
#include "vpn/vpn_manager.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define DEVOZORE_HAVE_NLOHMANN_JSON 1
#endif

namespace devozore {
namespace {

using ui::EncodableList;
using ui::EncodableMap;
using ui::EncodableValue;

// A strict parser for the objects the builder writes (RFC 8259): one object
// whose values are strings or booleans, no white space, unique keys. Strings
// must be valid UTF-8 without raw control characters; every escape form is
// accepted and decoded. Returns the members in order, or nothing when the text
// is not such an object.
class StrictJson {
 public:
  using Members = std::vector<std::pair<std::string, std::string>>;

  static std::optional<Members> ParseObject(std::string_view text) {
    StrictJson parser(text);
    Members members;
    if (!parser.Eat('{')) return std::nullopt;
    if (parser.Eat('}')) {
      if (!parser.AtEnd()) return std::nullopt;
      return members;
    }
    do {
      std::string key, value;
      if (!parser.String(&key) || !parser.Eat(':')) return std::nullopt;
      if (parser.Literal("true")) {
        value = "true";
      } else if (parser.Literal("false")) {
        value = "false";
      } else if (parser.String(&value)) {
        value = "\"" + value;  // marks a string value
      } else {
        return std::nullopt;
      }
      for (const auto& member : members) {
        if (member.first == key) return std::nullopt;
      }
      members.emplace_back(std::move(key), std::move(value));
    } while (parser.Eat(','));
    if (!parser.Eat('}') || !parser.AtEnd()) return std::nullopt;
    return members;
  }

 private:
  explicit StrictJson(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  bool Eat(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool Hex4(uint32_t* unit) {
    if (text_.size() - pos_ < 4) return false;
    *unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      *unit = *unit * 16 + digit;
    }
    return true;
  }
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    std::string raw;
    while (!AtEnd()) {
      const char c = text_[pos_++];
      if (c == '"') {
        if (!IsValidUtf8(raw)) return false;
        *out = std::move(raw);
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        raw.push_back(c);
        continue;
      }
      if (AtEnd()) return false;
      const char escape = text_[pos_++];
      static const std::map<char, char> kSimple = {
          {'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
          {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'}};
      if (const auto it = kSimple.find(escape); it != kSimple.end()) {
        raw.push_back(it->second);
        continue;
      }
      uint32_t unit;
      if (escape != 'u' || !Hex4(&unit)) return false;
      std::u16string units(1, static_cast<char16_t>(unit));
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        uint32_t low;
        if (!Literal("\\u") || !Hex4(&low)) return false;
        units.push_back(static_cast<char16_t>(low));
      }
      const std::string utf8 = Utf16ToUtf8(units);
      if (utf8.empty() && unit != 0) return false;
      raw += unit == 0 ? std::string(1, '\0') : utf8;
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

TEST(StrictJsonTest, RejectsWhatStrictJsonRejects) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {R"({"a":"b","c":true})", true},
      {R"({"a":"\u0001\n"})", true},
      {"{\"a\":\"\x01\"}", false},          // raw control byte
      {"{\"a\":\"\xC3\"}", false},          // truncated UTF-8
      {"{\"a\":\"\xED\xA0\x80\"}", false},  // encoded surrogate
      {R"({"a":"\x"})", false},             // unknown escape
      {R"({"a":"\uD800"})", false},         // unpaired surrogate escape
      {R"({"a":"b",})", false},
      {R"({"a":"b"}x)", false},
      {R"({"a":"b","a":"c"})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrictJson::ParseObject(c.text).has_value(), c.valid) << c.text;
  }
}

class StartRequestTest : public ::testing::Test {
 protected:
  StartRequestTest() { system_->local_app_data.clear(); }

  // Builds the body; nullopt with the message in `error_` on failure.
  std::optional<std::string> Build(const EncodableMap& arguments) {
    const VpnManager manager(system_);
    std::string body = "untouched";
    const OpResult result = manager.start_request().Build(arguments, &body);
    EXPECT_EQ(result.ok, result.message.empty());
    if (!result.ok) {
      EXPECT_EQ(body, "untouched");
      error_ = result.message;
      return std::nullopt;
    }
    return body;
  }

  std::shared_ptr<FakeVpnSystem> system_ = std::make_shared<FakeVpnSystem>();
  std::string error_;
};

EncodableMap WithSettings(EncodableMap settings) {
  return {{"servers", EncodableList{"s"}},
          {"token", "t"},
          {"settings", std::move(settings)}};
}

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Build(c.arguments), c.body) << error_;
  }
}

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
    EXPECT_EQ(Build(WithSettings({{"enableSmartRoute", c.enable}})),
              R"({"servers":"s","token":"t",)" +
                  (c.written ? fields + "," : std::string()) +
                  R"("dns_cache":true})");
  }
}

TEST_F(StartRequestTest, PathsComeFromTheManager) {
  system_->local_app_data = TestPath("/home/u/AppData/Local");
  system_->executable_path.clear();  // no service folder: bare file names
  system_->existing_paths = {"cncidr.dat", "cndomain.dat"};
  EXPECT_EQ(Build(WithSettings({{"enableSmartRoute", true}})),
            R"({"servers":"s","token":"t","smart_cncidr_file":"cncidr.dat",)"
            R"("smart_domain_file":"cndomain.dat",)"
            R"("work_dir":")" +
                TestPathJson("/home/u/AppData/Local/Devozore") +
                R"(","dns_cache":true})");
}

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
  const VpnManager manager(system_);
  const OpResult no_output =
      manager.start_request().Build(WithSettings({}), nullptr);
  EXPECT_FALSE(no_output.ok);
  EXPECT_EQ(no_output.message, "Internal error: payload pointer is null");
}

TEST_F(StartRequestTest, StartSendsNothingWhenTheBuilderFails) {
  const VpnManager manager(system_);
  const OpResult result = manager.Start({{"token", "t"}});
  EXPECT_EQ(result.message, "Missing servers argument");
  EXPECT_TRUE(system_->posts().empty());
  EXPECT_TRUE(manager.Start(WithSettings({})).ok);
  ASSERT_EQ(system_->posts().size(), 1u);
  EXPECT_EQ(system_->posts()[0].path, L"/start");
  EXPECT_EQ(system_->posts()[0].body,
            R"({"servers":"s","token":"t","dns_cache":true})");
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
  const struct {
    std::string special;
    std::string written;  // empty: the value is dropped
  } cases[] = {
      {"\"", "\\\""},           {"\\", "\\\\"},      {"\t", "\\t"},
      {"\x01", "\\u0001"},      {"\x1F", "\\u001F"}, {"\x7F", "\x7F"},
      {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", ""},        {"\xC3", ""},
  };
  for (const auto& c : cases) {
    for (size_t position = 0; position <= 17; ++position) {
      const std::string before(position, 'a');
      const std::string after(17 - position, 'b');
      const std::string head = R"({"servers":"s","token":"t",)";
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
  EXPECT_EQ(Build({{"servers", EncodableList{"\xC0\xAF", "ok"}},
                   {"donotRoute", EncodableList{"\xED\xA0\x80"}},
                   {"token", "t"},
                   {"settings", EncodableMap{{"dns", "\xFF"}}}}),
            R"({"servers":"ok","token":"t","dns_cache":true})");
  EXPECT_EQ(Build({{"servers", EncodableList{"a", "b\xE2\x82", "c"}},
                   {"backup_servers", EncodableList{"d", "e\xF4\x90\x80\x80"}},
                   {"token", "t"},
                   {"settings", EncodableMap{{"dns", "\xC3\xA9\xC3"},
                                             {"disableTUN", true}}}}),
            R"({"servers":"a,c","backup_servers":"d","token":"t",)"
            R"("enable_tun":false,"dns_cache":true})");
  EXPECT_EQ(Build({{"servers", EncodableList{"\x80"}}, {"token", "t"}}),
            std::nullopt);
  EXPECT_EQ(error_, "Servers list is empty");
}

// Every string the builder writes comes back unchanged from a strict parser,
// whatever bytes (below 0x80) or UTF-8 sequences it holds.
TEST_F(StartRequestTest, BodiesParseStrictlyAndRoundTrip) {
  system_->local_app_data = TestPath("/home/\"q\" \xC3\xA9/x");
  std::string every_byte;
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
    const auto members = StrictJson::ParseObject(*body);
    ASSERT_TRUE(members.has_value()) << *body;
    const StrictJson::Members expected = {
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
#ifdef DEVOZORE_HAVE_NLOHMANN_JSON
    const nlohmann::json parsed = nlohmann::json::parse(*body);
    EXPECT_EQ(parsed.at("token").get<std::string>(), value);
    EXPECT_EQ(parsed.at("dns_cache").get<bool>(), true);
#endif
  }
}

}  // namespace
}  // namespace devozore
