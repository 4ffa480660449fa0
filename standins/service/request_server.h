// The stand-in's HTTP/1.1 listener on 127.0.0.1: it reads each request,
// appends it to the request log as one JSON line, and answers it as the
// current Behaviour says. One connection carries one request; the answer
// closes it ("Connection: close").
#ifndef DEVOZORE_STANDINS_SERVICE_REQUEST_SERVER_H_
#define DEVOZORE_STANDINS_SERVICE_REQUEST_SERVER_H_

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "request_record.h"
#include "service_options.h"
#include "standins/common/socket.h"

namespace standin {

class RequestServer {
 public:
  // How the request log is kept.
  enum class LogPolicy {
    // Every byte received, in "body" and "raw_hex"; the file gets the
    // access its folder hands down. For a stand-in run by hand or by tests.
    kWhole,
    // As the service, which runs as SYSTEM: no body byte ("body" is empty
    // and "raw_hex" ends with the head), so a token sent to the service is
    // written nowhere, and the file readable and writable by SYSTEM and
    // administrators only (a protected access list, set when the first
    // record is written; when it cannot be set nothing is written).
    kService,
  };

  // `behaviour` is called once for every request, on that request's thread,
  // and must be safe to call from several threads. `log_path` names the
  // request log, which is appended to (created when missing, at the first
  // record).
  RequestServer(std::function<Behaviour()> behaviour, std::wstring log_path,
                LogPolicy log_policy);
  // Stops the server if it still runs.
  ~RequestServer();
  RequestServer(const RequestServer&) = delete;
  RequestServer& operator=(const RequestServer&) = delete;

  // Binds 127.0.0.1:`port`, listens and starts the accept thread. Call once.
  // Returns 0, or the Winsock error of the step that failed (nothing keeps
  // running then).
  int Start(int port);

  // Ends the accept thread and every connection (a hanging or delayed answer
  // is abandoned within about 100 ms) and returns when all threads are done.
  // Any thread but a connection's own; safe to call twice.
  void Stop();

 private:
  void AcceptLoop();
  void Serve(SOCKET connection);
  // Counts a connection as ended and wakes Stop.
  void EndConnection();
  // Waits up to `ms` or until Stop; false when stopping.
  bool Pause(long long ms);
  void Append(RequestRecord* record);

  const std::function<Behaviour()> behaviour_;
  const std::wstring log_path_;
  const LogPolicy log_policy_;
  Socket listener_;
  std::thread accept_thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // guards the fields below and the log file
  std::condition_variable changed_;
  int connections_ = 0;
  long long next_seq_ = 1;
  bool log_protected_ = false;  // kService: the access list is set
};

}  // namespace standin

#endif  // DEVOZORE_STANDINS_SERVICE_REQUEST_SERVER_H_
