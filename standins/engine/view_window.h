// The engine's view: a real child window that the host makes a child of its
// own top-level window (SetParent, MoveWindow). Until then it lives in a
// hidden holder window of the engine's own. It carries the demo UI, turns
// paints and forced redraws into frames, and is the window thread's mailbox
// for work that other threads hand to the engine.
#ifndef STANDINS_ENGINE_VIEW_WINDOW_H_
#define STANDINS_ENGINE_VIEW_WINDOW_H_

#include <windows.h>

#include <memory>

#include "demo_ui.h"

namespace standin {

class ViewWindow {
 public:
  // Receives the view's events, on the window thread.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Work was handed over through Wake.
    virtual void OnWake() = 0;
    // A frame was drawn (a paint, or a redraw requested while nothing could
    // be painted, such as while the top-level window is hidden).
    virtual void OnFrame() = 0;
    // A button of the demo UI was pressed (`delayed` false), or an action
    // scheduled with RunLater is due (`delayed` true).
    virtual void OnUiAction(const DemoAction& action, bool delayed) = 0;
  };

  // Creates the holder and the view of `width` x `height` pixels on the
  // calling thread, which becomes the window thread. Null when a window
  // cannot be created. `delegate` must outlive the object.
  static std::unique_ptr<ViewWindow> Create(Delegate* delegate, int width,
                                            int height);

  // Destroys the view (if the host has not destroyed it with its own window)
  // and the holder. Window thread.
  ~ViewWindow();
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;

  HWND hwnd() const { return view_; }
  // The root ancestor of the view: the host's top-level window once the view
  // has been attached to it.
  HWND TopLevel() const;
  DemoUi* ui() { return ui_.get(); }

  // Any thread: makes the window thread call Delegate::OnWake soon.
  void Wake();
  // Window thread: invalidates the view and makes sure a frame follows.
  void RequestFrame();
  // Window thread: runs `action` after `delay_ms` milliseconds.
  void RunLater(const DemoAction& action, unsigned delay_ms);

 private:
  ViewWindow(Delegate* delegate) : delegate_(delegate) {}
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) noexcept;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  void Paint();

  Delegate* delegate_;
  HWND holder_ = nullptr;
  HWND view_ = nullptr;
  bool frame_posted_ = false;
  const DemoAction* delayed_action_ = nullptr;
  std::unique_ptr<DemoUi> ui_;
};

}  // namespace standin

#endif  // STANDINS_ENGINE_VIEW_WINDOW_H_
