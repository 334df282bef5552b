// libFuzzer target: the voice library reader on arbitrary bytes must either
// refuse them or give an index whose sounds and pinyin table lie inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/speech/VocLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto lib = vz::ParseVocLib(std::span<const uint8_t>(data, size));
  if (!lib) return 0;
  for (const auto& [name, sound] : lib->sounds) {
    if (name.empty() || name.size() > vz::kNameBytes) std::abort();
    if (uint64_t{lib->dataBase} + sound.offset + sound.length > size) std::abort();
  }
  if (lib->pinyinTable.size() > size) std::abort();
  size_t records = lib->pinyinTable.size() / vz::kPinyinRecordBytes;
  for (size_t i = 0; i <= records; ++i) {
    if (lib->PinyinRecord(i).size() > vz::kNameBytes) std::abort();
  }
  return 0;
}
