#include "runner/single_instance.h"

#include <sddl.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "runner/win32_window.h"

namespace devozore {
namespace {

constexpr wchar_t kMutexPrefix[] = L"Local\\Devozore-Instance-";
constexpr wchar_t kShowMessageName[] = L"Devozore.ShowRunningInstance";
// How long one request to the running instance's window may wait for its
// answer, and how long a launch waits on the mutex between two tries.
constexpr UINT kAnswerLimitMs = 1000;
constexpr DWORD kRetryMs = 100;

struct LocalFreer {
  void operator()(wchar_t* text) const { LocalFree(text); }
};
using LocalString = std::unique_ptr<wchar_t, LocalFreer>;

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

// Asks each top-level window of the host's class that belongs to this user
// in this session to show itself; true once one answered that it did.
bool AskRunningInstanceToShow() {
  const UINT message = ShowRunningInstanceMessage();
  if (message == 0) return false;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, kWindowClassName, nullptr)) !=
         nullptr) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (process_id == 0 || !IsSameUserAndSession(process_id)) continue;
    // Lets the instance take the foreground, which Windows grants only to
    // the process the user just started.
    AllowSetForegroundWindow(process_id);
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, message, 0, 0,
                            SMTO_NORMAL | SMTO_ABORTIFHUNG, kAnswerLimitMs,
                            &answer) != 0 &&
        static_cast<LRESULT>(answer) == SingleInstance::kShownAnswer) {
      return true;
    }
  }
  return false;
}

}  // namespace

SingleInstance::SingleInstance(std::chrono::milliseconds wait) {
  const std::wstring sid = CurrentUserSid();
  if (sid.empty()) return;
  mutex_.reset(CreateMutexW(nullptr, FALSE, (kMutexPrefix + sid).c_str()));
  if (!mutex_) return;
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
    if (AskRunningInstanceToShow()) {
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
  std::fputs("devozore is already running but did not show its window.\n",
             stderr);
  std::fflush(stderr);
  return 1;
}

UINT ShowRunningInstanceMessage() {
  static const UINT message = RegisterWindowMessageW(kShowMessageName);
  return message;
}

std::wstring CurrentUserSid() {
  std::vector<BYTE> user = TokenUserOf(GetCurrentProcess());
  if (user.empty()) return {};
  wchar_t* raw = nullptr;
  if (!ConvertSidToStringSidW(SidOf(user), &raw)) return {};
  const LocalString text(raw);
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
