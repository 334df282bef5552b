// The HTTP server side of scripts: the process-wide listener table and the
// receive and send steps of one request.
//
// The listener table maps a port to its listening socket; any line may
// receive on a listener, which is how several lines serve one port. It is
// written by HttpServerOpen and when a listener closes, read by every line,
// under its own lock.
#pragma once
#include <cstdint>
#include <string>

#include "net/HttpIo.h"

namespace vz {

void AddHttpListener(int port, int fd);
bool IsHttpListener(int fd);
// Forgets a listener that is being closed (its number may be reused).
void ForgetHttpListener(int fd);

struct TagHttpRequest {
  std::string head;  // the request head text, at most 2048 bytes
  std::string body;
};

// Receives one request on the connection: 0, or -1 when no head came, the
// head is malformed or the body is too large (the caller closes then).
int32_t ReceiveRequest(int fd, const TagEndingTest& ending, TagHttpRequest* request);

// Sends the response: the script's head completed, or the default head
// when it is empty. Returns the count of the last send, -1 when the head
// could not be sent; *closeAfter tells whether the head asks to close.
int32_t SendResponse(int fd, const std::string& head, const std::string& body, bool* closeAfter);

}  // namespace vz
