// The parts of the COM-style object model that are not inline: the class-object table, the lock count, bind info.
#include "platform/com.h"

#include <algorithm>
#include <cstdio>

namespace vistrel::com {

std::string toString(const Guid& guid) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.data1), guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2],
                guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
  return text;
}

std::string GlobalMemory::copyBytes(std::size_t count) {
  std::string bytes;
  if (const std::byte* start = lock()) {
    bytes.assign(reinterpret_cast<const char*>(start), std::min(count, size()));
    unlock();
  }
  return bytes;
}

std::string MemoryBlock::takeBytes(std::size_t count) {
  if (count < bytes_.size()) bytes_.resize(count);
  return std::exchange(bytes_, {});
}

void ServerModule::unlock() {
  if (locks_ == 0) return;
  if (--locks_ == 0 && onLastUnlock_) onLastUnlock_();
}

HRESULT ClassObjectTable::registerClassObject(const Clsid& clsid, IUnknown* object, std::uint32_t* cookie) {
  if (!object || !cookie) return E_POINTER;
  *cookie = nextCookie_++;
  entries_.push_back({*cookie, clsid, ComPtr<IUnknown>(object)});
  return S_OK;
}

HRESULT ClassObjectTable::revokeClassObject(std::uint32_t cookie) {
  auto found =
      std::find_if(entries_.begin(), entries_.end(), [cookie](const Entry& entry) { return entry.cookie == cookie; });
  if (found == entries_.end()) return E_INVALIDARG;
  // Out of the table before the release: the object's destructor may call
  // back into the table.
  ComPtr<IUnknown> object = std::move(found->object);
  entries_.erase(found);
  return S_OK;
}

void ClassObjectTable::revokeAll() {
  std::vector<Entry> revoked;
  revoked.swap(entries_);
}

HRESULT ClassObjectTable::getClassObject(const Clsid& clsid, const Iid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The newest registration wins.
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
    if (entry->clsid == clsid) return entry->object->QueryInterface(iid, out);
  return REGDB_E_CLASSNOTREG;
}

void releaseBindInfo(BindInfo& info) { info.data = StorageMedium{}; }

RequestBindInfo::RequestBindInfo(std::uint32_t verb, std::string body)
    : verb_(verb), body_(body.empty() ? nullptr : std::make_shared<MemoryBlock>(std::move(body))) {}

HRESULT RequestBindInfo::GetBindInfo(std::uint32_t* bindFlags, BindInfo* info) {
  if (!bindFlags || !info) return E_POINTER;
  *bindFlags = 0;
  // The size field is the asker's; everything after it is ours to fill.
  std::uint32_t size = info->size;
  *info = BindInfo{};
  info->size = size;
  info->verb = verb_;
  if (body_) {
    info->dataSize = static_cast<std::uint32_t>(std::min<std::size_t>(body_->size(), UINT32_MAX));
    info->data.tymed = TYMED_HGLOBAL;
    info->data.global = std::move(body_);
  }
  return S_OK;
}

}  // namespace vistrel::com
