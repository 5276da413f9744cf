// A file strategy without sync points, over any other.
#include "mkfile/file_strategy.h"

namespace mkfile {

namespace {

// Forwards every call to the wrapped strategy, which it owns, except sync.
class UnsyncedFile final : public FileStrategy {
 public:
  explicit UnsyncedFile(std::unique_ptr<FileStrategy> file) : file_(std::move(file)) {}
  bool isOpen() const override { return file_->isOpen(); }
  bool isWritable() const override { return file_->isWritable(); }
  int64_t size() const override { return file_->size(); }
  std::span<const uint8_t> bytes() override { return file_->bytes(); }
  bool write(int64_t offset, std::span<const uint8_t> data) override { return file_->write(offset, data); }
  // Reports the wrapped file's writability without asking it to flush anything. A read-only file
  // still fails, as a real sync would, but sync points cost nothing.
  bool sync() override { return file_->isWritable(); }
  bool truncate(int64_t size) override { return file_->truncate(size); }

 private:
  std::unique_ptr<FileStrategy> file_;
};

}  // namespace

// Takes ownership of file; the returned strategy deletes it.
std::unique_ptr<FileStrategy> withoutSync(std::unique_ptr<FileStrategy> file) {
  return std::make_unique<UnsyncedFile>(std::move(file));
}

}  // namespace mkfile
