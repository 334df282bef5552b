// Receiving one HTTP message (request or response) from a socket: the head
// rounds, a body of Content-Length bytes, a chunked body. Every phase has
// a time limit and every length a bound, so a peer that sends too much or
// too slowly only ends its own exchange.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace vz {

// True when the caller's script is being ended: waits give up at once.
using TagEndingTest = std::function<bool()>;

// Receives into *text (which may already hold bytes) until it holds a
// blank line or the head limit, at most timeoutMs. Returns the length of
// *text, 0 when nothing came, or the negative receive result.
int32_t ReceiveHeadText(int fd, int timeoutMs, const TagEndingTest& ending, std::string* text);

// Head and body of a message without a chunked body. received is the text
// of the head rounds; the rest of the body is received within timeoutMs.
// Returns the announced body length (0 without Content-Length), or -2 when
// a further head block lacks its blank line or the length is too large.
// *body gets the bytes that arrived, at most the announced length.
int32_t ReceiveSizedBody(int fd, const std::string& received, int timeoutMs, const TagEndingTest& ending,
                         std::string* head, std::string* body);

// Head and body of a chunked message. Returns the length of the joined
// body; 0 when the head has no blank line or the receives ran out; -1 when
// the chunks are malformed (then *body is empty).
int32_t ReceiveChunkedBody(int fd, const std::string& received, const TagEndingTest& ending, std::string* head,
                           std::string* body);

}  // namespace vz
