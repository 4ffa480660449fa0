// CerrCapture: collects what is written to std::cerr while it lives, for
// tests of diagnostic lines. Its buffer takes a lock for every write, so
// threads may write through std::cerr at the same time.
#ifndef UI_TESTING_CERR_CAPTURE_H_
#define UI_TESTING_CERR_CAPTURE_H_

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace ui {
namespace testing {

class CerrCapture {
 public:
  CerrCapture() : previous_(std::cerr.rdbuf(&buffer_)) {}
  ~CerrCapture() { std::cerr.rdbuf(previous_); }

  CerrCapture(const CerrCapture&) = delete;
  CerrCapture& operator=(const CerrCapture&) = delete;

  // Everything written so far.
  std::string text() const { return buffer_.text(); }

 private:
  class LockedBuffer : public std::streambuf {
   public:
    std::string text() const {
      std::lock_guard<std::mutex> guard(mutex_);
      return text_;
    }

   protected:
    int_type overflow(int_type c) override {
      if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
      std::lock_guard<std::mutex> guard(mutex_);
      text_ += traits_type::to_char_type(c);
      return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::lock_guard<std::mutex> guard(mutex_);
      text_.append(s, static_cast<size_t>(n));
      return n;
    }

   private:
    mutable std::mutex mutex_;
    std::string text_;
  };

  LockedBuffer buffer_;
  std::streambuf* previous_;
};

}  // namespace testing
}  // namespace ui

#endif  // UI_TESTING_CERR_CAPTURE_H_
