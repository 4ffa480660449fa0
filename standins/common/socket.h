// Winsock as the stand-ins use it: the owners of a socket and of the
// process's Winsock start-up (base/win/winsock.h), the loopback address and a
// send that does not stop short.
#ifndef STANDINS_COMMON_SOCKET_H_
#define STANDINS_COMMON_SOCKET_H_

#include <string>

#include "base/win/winsock.h"

namespace standin {

using Socket = devozore::ScopedSocket;
using devozore::WinsockSession;

// 127.0.0.1:`port` (0: any free port, for bind).
sockaddr_in LoopbackAddress(int port);

// Sends every byte of `bytes` on `socket`, in as many calls as it takes.
// False when a send fails or the connection closes first (part of the bytes
// may have gone out). Any thread; callers order concurrent sends.
bool SendAll(SOCKET socket, const std::string& bytes);

}  // namespace standin

#endif  // STANDINS_COMMON_SOCKET_H_
