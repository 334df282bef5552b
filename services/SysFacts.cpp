/*
 * Keeps two texts under one shared mutex and a reader function in an atomic pointer, handing texts
 * out as copies so no caller holds a reference after the lock is released.
 */
#include "services/SysFacts.h"

#include <atomic>
#include <mutex>

namespace vz {

namespace {

struct PublishedTexts {
  std::mutex lock;
  std::string version, cardSerial;
};

PublishedTexts& Texts() {
  static PublishedTexts texts;
  return texts;
}

std::atomic<TagDbErrInfoReader> g_dbErrInfo{nullptr};

}  // namespace

void SetVersionText(std::string_view text) {
  std::lock_guard g(Texts().lock);
  Texts().version = text;
}

std::string VersionText() {
  std::lock_guard g(Texts().lock);
  return Texts().version;
}

void SetCardSerialText(std::string_view text) {
  std::lock_guard g(Texts().lock);
  Texts().cardSerial = text;
}

std::string CardSerialText() {
  std::lock_guard g(Texts().lock);
  return Texts().cardSerial;
}

void SetDbErrInfoReader(TagDbErrInfoReader reader) { g_dbErrInfo.store(reader); }

std::string DbErrInfoText(TagTelBasic& main) {
  // Loaded once, so the null test and the call use the same pointer.
  TagDbErrInfoReader reader = g_dbErrInfo.load();
  return reader ? reader(main) : std::string();
}

}  // namespace vz
