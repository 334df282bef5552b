// One HTTP/1.1 client exchange: connect, send the request, receive the
// response head and body, close. Runs on the calling line's thread.
#pragma once
#include <cstdint>
#include <string>

#include "net/HttpIo.h"

namespace vz {

struct TagHttpResponse {
  std::string head;  // the response head text, at most 2048 bytes
  std::string body;  // the body bytes that arrived
};

// Returns -1 when connecting failed, -2 when the request could not be sent
// (or the response head is malformed), 0 or a negative receive result when
// no response head came, otherwise the body length (the announced one for
// a Content-Length body, the joined one for a chunked body; the number of
// head bytes received when the chunks are malformed).
int32_t HtmlRecv(const std::string& url, const std::string& method, const std::string& body,
                 const std::string& contentType, const TagEndingTest& ending, TagHttpResponse* response);

}  // namespace vz
