#include "vpn/json_object_writer.h"

#include <cstdint>
#include <cstring>
#include <variant>

#include "base/utf8_text.h"

namespace devozore {
namespace {

constexpr uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Whether any byte of `word` is zero.
constexpr uint64_t AnyZeroByte(uint64_t word) {
  return (word - kEveryByte) & ~word & kHighBits;
}

// Whether the eight bytes of `word` are all ASCII that JSON takes as it is:
// none at 0x80 or above, below 0x20, a double quote or a backslash.
//
// What the word scan buys is measured in bench/RESULTS.md, section "VPN
// control" (BM_BuildStartPayload against BM_NlohmannBaseline): the builder
// is 5.7x faster than nlohmann-json by CPU time (815 ns against 4616 ns),
// where the run before values were scanned eight bytes at a time gave 4.3x
// (1080 ns against 4620 ns).
constexpr bool IsPlainWord(uint64_t word) {
  return (word & kHighBits) == 0 &&
         ((word - 0x20 * kEveryByte) & ~word & kHighBits) == 0 &&
         AnyZeroByte(word ^ ('"' * kEveryByte)) == 0 &&
         AnyZeroByte(word ^ ('\\' * kEveryByte)) == 0;
}

static_assert(IsPlainWord(0x6867666564636261ULL), "a..h is plain");
static_assert(!IsPlainWord(0x6867666564636209ULL), "a tab is not");
static_assert(!IsPlainWord(0x686766656463625CULL), "a backslash is not");
static_assert(!IsPlainWord(0x6867666564636222ULL), "a quote is not");
static_assert(!IsPlainWord(0x68676665646362C3ULL), "a high byte is not");
static_assert(IsPlainWord(0x7F5D5B2123207E7EULL), "~ ! # [ ] DEL are plain");

// Appends `value` escaped, copying the runs between escapes in one piece,
// and checks on the way that it is UTF-8. Returns false and leaves `out` as
// it was when it is not.
bool AppendEscapedUtf8(std::string_view value, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const size_t restore = out->size();
  size_t run_start = 0;
  size_t i = 0;
  while (i < value.size()) {
    // Skip eight plain bytes at a time; most of every value is plain.
    uint64_t word;
    while (value.size() - i >= sizeof(word) &&
           (std::memcpy(&word, value.data() + i, sizeof(word)),
            IsPlainWord(word))) {
      i += sizeof(word);
    }
    if (i == value.size()) break;
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80) {
      const size_t length = Utf8SequenceLength(value.substr(i));
      if (length == 0) {
        out->resize(restore);
        return false;
      }
      i += length;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out->append(value.data() + run_start, i - run_start);
    run_start = ++i;
    switch (c) {
      case '\t':
        out->append("\\t");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      default: {
        const char escape[] = {'\\', 'u',          '0',
                               '0',  kHex[c >> 4], kHex[c & 0x0F]};
        out->append(escape, sizeof(escape));
      }
    }
  }
  out->append(value.data() + run_start, value.size() - run_start);
  return true;
}

}  // namespace

JsonObjectWriter::JsonObjectWriter() {
  object_.reserve(512);
  object_.push_back('{');
}

void JsonObjectWriter::BeginField(std::string_view key) {
  if (!first_field_) object_.push_back(',');
  first_field_ = false;
  object_.push_back('"');
  object_.append(key);
  object_.append("\":");
}

void JsonObjectWriter::AppendStringField(std::string_view key,
                                         std::string_view value) {
  if (value.empty()) return;
  const size_t restore = object_.size();
  const bool restore_first_field = first_field_;
  BeginField(key);
  object_.push_back('"');
  if (!AppendEscapedUtf8(value, &object_)) {
    object_.resize(restore);
    first_field_ = restore_first_field;
    return;
  }
  object_.push_back('"');
}

bool JsonObjectWriter::AppendJoinedListField(std::string_view key,
                                             const ui::EncodableValue& list) {
  const auto* elements = std::get_if<ui::EncodableList>(&list);
  if (elements == nullptr) return false;
  const size_t restore = object_.size();
  const bool restore_first_field = first_field_;
  BeginField(key);
  object_.push_back('"');
  const size_t value_start = object_.size();
  // The one place that decides which elements are kept. Whether an element
  // is UTF-8 is found while it is escaped, so each element is read once.
  for (const ui::EncodableValue& element : *elements) {
    const auto* text = std::get_if<std::string>(&element);
    if (text == nullptr || text->empty()) continue;
    const bool first_element = object_.size() == value_start;
    if (!first_element) object_.push_back(',');
    if (!AppendEscapedUtf8(*text, &object_) && !first_element) {
      object_.pop_back();  // the comma before the dropped element
    }
  }
  if (object_.size() == value_start) {
    object_.resize(restore);
    first_field_ = restore_first_field;
    return false;
  }
  object_.push_back('"');
  return true;
}

void JsonObjectWriter::AppendBoolField(std::string_view key, bool value) {
  BeginField(key);
  object_.append(value ? "true" : "false");
}

std::string JsonObjectWriter::Finish() && {
  object_.push_back('}');
  return std::move(object_);
}

}  // namespace devozore
