// libFuzzer target: the HTTP head and chunk parsers that read what a peer
// sent (client responses and server requests). Whatever the bytes, the
// results must stay inside the input and the decoder's answers in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/HttpParse.h"

namespace {

void CheckHead(std::string_view text) {
  int64_t length = vz::ContentLength(text.substr(0, text.find("\r\n\r\n")));
  if (length < -2 || length > vz::kHttpMaxBody) std::abort();
  if (auto blocks = vz::SplitHeadBlocks(text, length)) {
    if (blocks->bodyStart > text.size() || blocks->head.size() > text.size()) std::abort();
  }
  if (vz::InterimResponseLength(text) > text.size()) std::abort();
  vz::IsChunkedHead(text);
  vz::SplitUrl(text);
}

// Feeds the bytes in pieces whose sizes come from the first byte, keeping
// unconsumed rests in front of the next piece as the receivers do.
void CheckChunks(std::string_view data, size_t step) {
  vz::TagChunkProc chunks;
  std::string kept;
  for (size_t at = 0; at < data.size(); at += step) {
    std::string piece = kept + std::string(data.substr(at, step));
    int32_t r = chunks.Feed(piece);
    if (r < -2 || r > 10 || static_cast<size_t>(r > 0 ? r : 0) > piece.size()) std::abort();
    if (r < 0) break;
    kept = piece.substr(piece.size() - static_cast<size_t>(r));
  }
  if (chunks.Join().size() > data.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckHead(text);
  CheckChunks(text, 1 + data[0] % 64);
  return 0;
}
