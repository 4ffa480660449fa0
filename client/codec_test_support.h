// Helpers for the codec tests: bytes written as hex text, the standard-error
// lines a piece of code writes, a reader and a writer of other types than
// the buffer ones, and running code on a thread with a stack of a given size.
#ifndef CLIENT_CODEC_TEST_SUPPORT_H_
#define CLIENT_CODEC_TEST_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "client/byte_streams.h"

namespace ui {
namespace testing {

// The line a read past the end of the input writes to standard error.
inline constexpr char kInvalidRead[] =
    "Invalid read in StandardCodecByteStreamReader\n";

// "0D 01 07" (spaces optional) as bytes.
inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex: " + hex);
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(
        static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Bytes as "0D 01 07", upper case, one space between bytes.
inline std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string hex;
  char byte[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(byte, sizeof(byte), i == 0 ? "%02X" : " %02X", bytes[i]);
    hex += byte;
  }
  return hex;
}

// Collects what is written to std::cerr while it lives. Only for code that
// writes from the thread that reads text(), or that has been joined.
class CerrCapture {
 public:
  CerrCapture() : previous_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CerrCapture() { std::cerr.rdbuf(previous_); }
  CerrCapture(const CerrCapture&) = delete;
  CerrCapture& operator=(const CerrCapture&) = delete;

  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* previous_;
};

// A reader of another type than ByteBufferStreamReader that passes every
// call on to `reader`. The standard serializer decodes from the buffer
// reader itself without calling it; from this one it takes its general
// path, every byte and nested value through a virtual call, as for any
// reader of its users.
class ForwardingReader : public ByteStreamReader {
 public:
  explicit ForwardingReader(ByteStreamReader* reader) : reader_(reader) {}

  uint8_t ReadByte() override { return reader_->ReadByte(); }
  void ReadBytes(uint8_t* buffer, size_t length) override {
    reader_->ReadBytes(buffer, length);
  }
  void SkipToAlignment(uint8_t alignment) override {
    reader_->SkipToAlignment(alignment);
  }
  size_t RemainingBytes() const override { return reader_->RemainingBytes(); }

 private:
  ByteStreamReader* const reader_;
};

// The same for writing: a writer of another type than ByteBufferStreamWriter
// that passes every call on to `writer`.
class ForwardingWriter : public ByteStreamWriter {
 public:
  explicit ForwardingWriter(ByteStreamWriter* writer) : writer_(writer) {}

  void WriteByte(uint8_t byte) override { writer_->WriteByte(byte); }
  void WriteBytes(const uint8_t* bytes, size_t length) override {
    writer_->WriteBytes(bytes, length);
  }
  void PadToAlignment(uint8_t alignment) override {
    writer_->PadToAlignment(alignment);
  }

 private:
  ByteStreamWriter* const writer_;
};

// Runs `work` on a new thread whose stack is `stack_size` bytes, and waits
// for it. On Windows the size is the thread's reserved stack, as for the
// default 1 MiB of a program's threads.
inline void RunWithStack(size_t stack_size, const std::function<void()>& work) {
#ifdef _WIN32
  HANDLE thread = CreateThread(
      nullptr, stack_size,
      [](void* arg) -> DWORD {
        (*static_cast<const std::function<void()>*>(arg))();
        return 0;
      },
      const_cast<std::function<void()>*>(&work),
      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) throw std::runtime_error("CreateThread failed");
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  const int error = pthread_create(
      &thread, &attributes,
      [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
      },
      const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("pthread_create failed");
  pthread_join(thread, nullptr);
#endif
}

}  // namespace testing
}  // namespace ui

#endif  // CLIENT_CODEC_TEST_SUPPORT_H_
