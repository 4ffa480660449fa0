// The demo user interface painted in the engine's view: the product's name, a
// status line, one button per host method and an area that lists every
// answer. Plain Win32 child controls of the view; they follow its size.
#ifndef STANDINS_ENGINE_DEMO_UI_H_
#define STANDINS_ENGINE_DEMO_UI_H_

#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace standin {

// What one button does. `name` is the word of the driver's "click" line.
struct DemoAction {
  enum class Extra {
    kNone,
    // The call carries the parameters of data\vpn_params.txt.
    kVpnParams,
    // Closes (hides) the top-level window first and sends the call 2 s later,
    // which brings the window back.
    kHideFirst,
  };
  const char* name;
  const wchar_t* label;
  const char* channel;
  const char* method;
  Extra extra;
};

// The buttons in display order.
const std::vector<DemoAction>& DemoActions();

// The action named `name`, or null.
const DemoAction* FindDemoAction(const std::string& name);

class DemoUi {
 public:
  // Creates the controls inside `view`. Window thread.
  explicit DemoUi(HWND view);
  ~DemoUi();
  DemoUi(const DemoUi&) = delete;
  DemoUi& operator=(const DemoUi&) = delete;

  // Places the controls for a view of `width` x `height` pixels.
  void Layout(int width, int height);

  // The action of the button with control id `id`, or null.
  const DemoAction* ActionForControl(int id) const;

  // UTF-8 texts. Window thread.
  void SetStatus(const std::string& text);
  void AppendAnswer(const std::string& text);

 private:
  struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
  };

  HWND title_ = nullptr;
  HWND status_ = nullptr;
  std::vector<HWND> buttons_;
  HWND answers_ = nullptr;
  std::unique_ptr<std::remove_pointer<HFONT>::type, FontDeleter> title_font_;
  std::deque<std::wstring> answer_lines_;
};

}  // namespace standin

#endif  // STANDINS_ENGINE_DEMO_UI_H_
