// A file held in memory: for building datafiles before they go anywhere, and for tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "mkfile/file_strategy.h"

namespace mkfile {

class MemoryFile : public FileStrategy {
 public:
  explicit MemoryFile(std::string content = {}, bool writable = true)
      : content_(std::move(content)), writable_(writable) {}

  bool isOpen() const override { return true; }
  bool isWritable() const override { return writable_; }
  int64_t size() const override { return static_cast<int64_t>(content_.size()); }
  std::span<const uint8_t> bytes() override {
    return {reinterpret_cast<const uint8_t*>(content_.data()), content_.size()};
  }
  bool write(int64_t offset, std::span<const uint8_t> data) override {
    if (!writable_ || offset < 0) return false;
    size_t end = static_cast<size_t>(offset) + data.size();
    if (content_.capacity() < end) {
      // Spans handed out stay readable: a buffer too small is kept, not freed.
      std::string grown;
      grown.reserve(std::max(end, content_.capacity() * 2));
      grown.append(content_);
      retired_.push_back(std::move(content_));
      content_ = std::move(grown);
    }
    if (content_.size() < end) content_.resize(end, '\0');  // within capacity: the bytes stay put
    content_.replace(static_cast<size_t>(offset), data.size(), reinterpret_cast<const char*>(data.data()), data.size());
    return true;
  }
  bool sync() override { return writable_; }

  const std::string& content() const { return content_; }

 private:
  std::string content_;
  std::vector<std::string> retired_;
  bool writable_;
};

}  // namespace mkfile
