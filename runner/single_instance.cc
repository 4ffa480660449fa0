#include "runner/single_instance.h"

#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "runner/win32_window.h"

namespace devozore {
namespace {

constexpr wchar_t kMutexPrefix[] = L"Local\\Devozore-Instance-";
constexpr wchar_t kShowMessageName[] = L"Devozore.ShowRunningInstance";
constexpr wchar_t kQuitMessageName[] = L"Devozore.QuitRunningInstance";
// How long one request to the running instance's window may wait for its
// answer, and how long a launch waits on the mutex between two tries.
constexpr UINT kAnswerLimitMs = 1000;
constexpr DWORD kRetryMs = 100;

// The TOKEN_USER record of `process`'s token, empty when it cannot be read.
std::vector<BYTE> TokenUserOf(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  const KernelHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size < sizeof(TOKEN_USER)) return {};
  std::vector<BYTE> user(size);
  if (!GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    return {};
  }
  return user;
}

PSID SidOf(std::vector<BYTE>& token_user) {
  return reinterpret_cast<TOKEN_USER*>(token_user.data())->User.Sid;
}

void WriteErrorLine(const char* line) {
  std::fputs(line, stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
}

// Asks each top-level window of the host's class that belongs to this user
// in this session to do `request`; true once one answered that it did. For
// kQuit, `agreed` receives the process of the window that agreed to end,
// opened before it was asked, so that a process id given to a new process
// meanwhile cannot be mistaken for it.
bool AskRunningInstance(InstanceRequest request, KernelHandle* agreed) {
  const bool quit = request == InstanceRequest::kQuit;
  const UINT message =
      quit ? QuitRunningInstanceMessage() : ShowRunningInstanceMessage();
  if (message == 0) return false;
  const WPARAM wparam =
      request == InstanceRequest::kConfirm ? kConfirmOnly : kShowAndFocus;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, kWindowClassName, nullptr)) !=
         nullptr) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (process_id == 0 || !IsSameUserAndSession(process_id)) continue;
    KernelHandle process;
    if (quit) {
      process.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                FALSE, process_id));
      if (!process) continue;
    }
    // Lets the instance take the foreground, which Windows grants only to
    // the process the user just started.
    if (request == InstanceRequest::kShow) AllowSetForegroundWindow(process_id);
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, message, wparam, 0,
                            SMTO_NORMAL | SMTO_ABORTIFHUNG, kAnswerLimitMs,
                            &answer) != 0 &&
        static_cast<LRESULT>(answer) == SingleInstance::kDoneAnswer) {
      *agreed = std::move(process);
      return true;
    }
  }
  return false;
}

}  // namespace

SingleInstance::SingleInstance(InstanceRequest request,
                               std::chrono::milliseconds wait)
    : request_(request) {
  const std::wstring sid = CurrentUserSid();
  if (!sid.empty()) {
    mutex_.reset(CreateMutexW(nullptr, FALSE, (kMutexPrefix + sid).c_str()));
  }
  if (!mutex_) {
    // Without the claim nothing tells whether an instance runs; "--quit"
    // still asks the windows it can find.
    if (request == InstanceRequest::kQuit &&
        AskRunningInstance(request, &running_process_)) {
      role_ = InstanceRole::kHandedOver;
    }
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  DWORD wait_ms = 0;
  for (;;) {
    const DWORD state = WaitForSingleObject(mutex_.get(), wait_ms);
    // WAIT_ABANDONED: the previous instance ended without letting go (it
    // crashed or was killed); the claim is this launch's all the same.
    if (state == WAIT_OBJECT_0 || state == WAIT_ABANDONED) {
      owned_ = true;
      return;
    }
    if (state != WAIT_TIMEOUT) return;
    if (AskRunningInstance(request, &running_process_)) {
      role_ = InstanceRole::kHandedOver;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      role_ = InstanceRole::kNoAnswer;
      return;
    }
    // Waiting on the mutex rather than sleeping: an instance that goes away
    // meanwhile hands the claim over at once.
    wait_ms = kRetryMs;
  }
}

SingleInstance::~SingleInstance() {
  if (owned_) ReleaseMutex(mutex_.get());
}

int SingleInstance::LaterLaunchExitCode() const {
  if (role_ == InstanceRole::kHandedOver) return 0;
  WriteErrorLine(request_ == InstanceRequest::kShow
                     ? "devozore is already running but did not show its "
                       "window."
                     : "devozore is already running but did not answer.");
  return 1;
}

int QuitRunningInstance(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Holding the claim, when it comes to that, means none runs; it is let go
  // on return.
  const SingleInstance instance(InstanceRequest::kQuit, wait);
  switch (instance.role()) {
    case InstanceRole::kFirst:
      return 0;
    case InstanceRole::kNoAnswer:
      WriteErrorLine(
          "devozore is running but did not answer the request to end.");
      return 1;
    case InstanceRole::kHandedOver:
      break;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  const DWORD left_ms =
      static_cast<DWORD>(std::max<long long>(0, left.count()));
  if (WaitForSingleObject(instance.running_process(), left_ms) ==
      WAIT_OBJECT_0) {
    return 0;
  }
  WriteErrorLine("devozore was asked to end but is still running.");
  return 1;
}

UINT ShowRunningInstanceMessage() {
  static const UINT message = RegisterWindowMessageW(kShowMessageName);
  return message;
}

UINT QuitRunningInstanceMessage() {
  static const UINT message = RegisterWindowMessageW(kQuitMessageName);
  return message;
}

DWORD RunningInstanceProcessId() {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, kWindowClassName, nullptr)) !=
         nullptr) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (process_id != 0 && IsSameUserAndSession(process_id)) return process_id;
  }
  return 0;
}

bool InstanceClaimHeld() {
  const std::wstring sid = CurrentUserSid();
  if (sid.empty()) return false;
  const KernelHandle mutex(
      OpenMutexW(SYNCHRONIZE, FALSE, (kMutexPrefix + sid).c_str()));
  return mutex != nullptr;
}

std::wstring CurrentUserSid() {
  std::vector<BYTE> user = TokenUserOf(GetCurrentProcess());
  if (user.empty()) return {};
  wchar_t* raw = nullptr;
  if (!ConvertSidToStringSidW(SidOf(user), &raw)) return {};
  const LocalMemory<wchar_t> text(raw);
  return text.get();
}

bool IsSameUserAndSession(DWORD process_id) {
  DWORD own_session = 0;
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &own_session) ||
      !ProcessIdToSessionId(process_id, &session) || session != own_session) {
    return false;
  }
  const KernelHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return false;
  std::vector<BYTE> user = TokenUserOf(process.get());
  std::vector<BYTE> own_user = TokenUserOf(GetCurrentProcess());
  return !user.empty() && !own_user.empty() &&
         EqualSid(SidOf(user), SidOf(own_user));
}

}  // namespace devozore
