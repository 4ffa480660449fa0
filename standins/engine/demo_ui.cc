/*
 * Builds the demo window contents: a fixed table of button actions, a title, a status line, one
 * push button per action and a read-only answer log, all created as child controls of the engine's
 * view. The constructor creates every control at a placeholder size, and Layout must then be
 * called to place them. Button control ids are kFirstButtonId plus the action's table index, and
 * ActionForControl reverses that mapping. SetStatus and AppendAnswer take UTF-8 and convert it to
 * wide text for the controls.
 */
#include "demo_ui.h"

#include "standins/common/text.h"

namespace standin {
namespace {

constexpr char kVpnChannel[] = "der.odurirod.eva";
constexpr char kWindowChannel[] = "did.odizorer.edizoze";
constexpr int kFirstButtonId = 1000;
// The answer log keeps only this many lines; older ones are dropped from the front.
constexpr size_t kMaxAnswerLines = 200;
constexpr int kMargin = 16;

}  // namespace

const std::vector<DemoAction>& DemoActions() {
  using Extra = DemoAction::Extra;
  // Built once, on the first call. Its order is the button order, and both button ids and the
  // driver's click names index into it.
  static const std::vector<DemoAction> actions = {
      {"setup", L"Set up service", kVpnChannel, "vpnSetup", Extra::kNone},
      {"connect", L"Connect", kVpnChannel, "vpnStart", Extra::kVpnParams},
      {"disconnect", L"Disconnect", kVpnChannel, "vpnStop", Extra::kNone},
      {"logfile", L"Log file", kVpnChannel, "getLogFilePath", Extra::kNone},
      {"hide", L"Hide window", kWindowChannel, "showMainWindow",
       Extra::kHideFirst},
      {"quit", L"Quit", kWindowChannel, "exitApp", Extra::kNone},
  };
  return actions;
}

// Searches the table in order, so the first match wins; an unknown or empty name gives null.
const DemoAction* FindDemoAction(const std::string& name) {
  for (const DemoAction& action : DemoActions()) {
    if (name == action.name) return &action;
  }
  return nullptr;
}

DemoUi::DemoUi(HWND view) {
  const HINSTANCE instance =
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(view, GWLP_HINSTANCE));
  // Every control starts at 10x10 at the origin; Layout gives it its real place.
  const auto control = [&](const wchar_t* cls, const wchar_t* text, DWORD style,
                           int id) {
    return CreateWindowExW(
        0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, view,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  const HFONT body = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // A negative height asks GDI for a 32-pixel character height. If the font cannot be made, the
  // title falls back to the stock body font below.
  title_font_.reset(CreateFontW(-32, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_SWISS, L"Segoe UI"));
  title_ = control(L"STATIC", L"Devozore", SS_CENTER, 1);
  SendMessageW(title_, WM_SETFONT,
               reinterpret_cast<WPARAM>(title_font_ ? title_font_.get() : body),
               FALSE);
  status_ = control(L"STATIC", L"Status: ready", SS_CENTER, 2);
  SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(body), FALSE);
  // Control id 1000 + i is what ActionForControl maps back to entry i.
  for (size_t i = 0; i < DemoActions().size(); ++i) {
    const HWND button =
        control(L"BUTTON", DemoActions()[i].label, BS_PUSHBUTTON | WS_TABSTOP,
                kFirstButtonId + static_cast<int>(i));
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(body), FALSE);
    buttons_.push_back(button);
  }
  answers_ = control(
      L"EDIT", L"",
      WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 3);
  SendMessageW(answers_, WM_SETFONT, reinterpret_cast<WPARAM>(body), FALSE);
}

// The controls are children of the view and go with it.
DemoUi::~DemoUi() = default;

void DemoUi::Layout(int width, int height) {
  const int inner = width - 2 * kMargin > 0 ? width - 2 * kMargin : 0;
  MoveWindow(title_, kMargin, 24, inner, 44, TRUE);
  MoveWindow(status_, kMargin, 76, inner, 22, TRUE);
  // Two button columns share the inner width minus one margin. For example, a width of 400 gives
  // an inner width of 368 and columns of 176, with the second column starting at x 208.
  const int column = (inner - kMargin) / 2 > 0 ? (inner - kMargin) / 2 : 0;
  int y = 112;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const int x = kMargin + (i % 2 == 0 ? 0 : column + kMargin);
    MoveWindow(buttons_[i], x, y, column, 36, TRUE);
    // The row advances after each odd index, so six buttons take three rows of 36 pixels with 10
    // between them, ending at y 250.
    if (i % 2 == 1) y += 36 + 10;
  }
  y += kMargin;
  const int rest = height - y - kMargin;
  // The answer log takes the height left below the buttons, clamped at zero for small views.
  MoveWindow(answers_, kMargin, y, inner, rest > 0 ? rest : 0, TRUE);
}

const DemoAction* DemoUi::ActionForControl(int id) const {
  // Example: id 1002 gives index 2, the third action; ids below 1000 or past the end of the table
  // give null.
  const int index = id - kFirstButtonId;
  if (index < 0 || index >= static_cast<int>(DemoActions().size())) {
    return nullptr;
  }
  return &DemoActions()[static_cast<size_t>(index)];
}

void DemoUi::SetStatus(const std::string& text) {
  SetWindowTextW(status_, ToWide("Status: " + text).c_str());
}

void DemoUi::AppendAnswer(const std::string& text) {
  answer_lines_.push_back(ToWide(text));
  // At most one line is removed per call, which keeps the deque at kMaxAnswerLines.
  if (answer_lines_.size() > kMaxAnswerLines) answer_lines_.pop_front();
  std::wstring all;
  // The whole text is rebuilt and set on each call, with CRLF line ends as a multiline edit
  // control expects.
  for (const std::wstring& line : answer_lines_) all += line + L"\r\n";
  SetWindowTextW(answers_, all.c_str());
  const int end = GetWindowTextLengthW(answers_);
  // Selecting an empty range at the end and scrolling to the caret keeps the newest answer in
  // view.
  SendMessageW(answers_, EM_SETSEL, end, end);
  SendMessageW(answers_, EM_SCROLLCARET, 0, 0);
}

}  // namespace standin
