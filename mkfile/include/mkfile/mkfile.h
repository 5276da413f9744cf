// Storages in the Metakit 2.4 datafile format.
//
// A Storage is one datafile located at the end of a file (possibly after other
// content); it holds named views (tables) whose properties (columns) are typed
// I (int32), L (int64), F (float), D (double), S (string), B (bytes) or V
// (nested view). Columns are read lazily from a mapping of the file; changes
// live in memory until commit() writes only what changed.
//
// Names of views and properties match without regard to ASCII case. Reading a
// view or property that does not exist gives empty values and creates nothing;
// values set on it live in memory only and vanish at the next commit.
//
// Pointers and string_views handed out (getString, getBytes) stay valid until
// the next change of that view or the next commit.
//
// docs/datafile-format.md describes the file layout, the checks made when
// reading, and the commit order with the invariants that make it crash-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mkfile/file_strategy.h"

namespace mkfile {

// A damaged datafile, a bad description, or a request the format cannot hold.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Mode { ReadOnly, ReadWrite };

struct Property {
  std::string name;                     // as stored
  char type = 'I';                      // one of I L F D S B V
  std::vector<Property> subProperties;  // for V
};

// Where the bytes of a stored S or B value lie in the committed file.
struct ValueLocation {
  int64_t position = 0;  // from the start of the datafile (add baseOffset() for the file offset)
  uint32_t size = 0;     // for S, the string's bytes and its terminating zero
  bool memo = false;     // stored in a column of its own
};

// Property values by name, for adding rows and as the key of find/select.
class Row {
 public:
  struct Cell {
    std::string name;
    char type;
    int64_t integer = 0;  // I, L; the bit pattern for F, D
    std::string bytes;    // S (without terminator), B
  };

  Row& setInt(std::string_view name, int32_t value);
  Row& setLong(std::string_view name, int64_t value);
  Row& setFloat(std::string_view name, float value);
  Row& setDouble(std::string_view name, double value);
  Row& setString(std::string_view name, std::string_view value);
  Row& setBytes(std::string_view name, std::string_view value);

  const std::vector<Cell>& cells() const { return cells_; }

 private:
  Row& set(std::string_view name, char type, int64_t integer, std::string_view bytes);
  std::vector<Cell> cells_;
};

namespace detail {
struct StorageImpl;
struct ViewData;
}  // namespace detail

class View {
 public:
  View();

  int size() const;
  // Properties in order, with their stored spelling.
  std::vector<Property> properties() const;
  int propertyIndex(std::string_view name) const;  // -1 when absent
  std::string description() const;                 // e.g. "id:I,filename:S,data:B"

  int32_t getInt(int row, std::string_view property) const;
  int64_t getLong(int row, std::string_view property) const;
  float getFloat(int row, std::string_view property) const;
  double getDouble(int row, std::string_view property) const;
  // A string up to its first zero byte; a B property read as text likewise.
  std::string_view getString(int row, std::string_view property) const;
  // The stored bytes exactly (for S: with the terminating zero of a non-empty string).
  std::string_view getBytes(int row, std::string_view property) const;
  View getSubview(int row, std::string_view property) const;
  // None for an empty value or one changed since the last commit.
  std::optional<ValueLocation> location(int row, std::string_view property) const;

  void setInt(int row, std::string_view property, int32_t value);
  void setLong(int row, std::string_view property, int64_t value);
  void setFloat(int row, std::string_view property, float value);
  void setDouble(int row, std::string_view property, double value);
  void setString(int row, std::string_view property, std::string_view value);
  void setBytes(int row, std::string_view property, std::string_view value);
  // The same, taking the bytes over instead of copying them (a large value
  // is then written to the file straight from them at the next commit).
  void adoptBytes(int row, std::string_view property, std::string value);

  void insertRows(int position, int count = 1);
  void insert(int position, const Row& values);
  int add(const Row& values);  // returns the new row's index
  void removeRows(int position, int count = 1);
  void setSize(int rows);

  // First row at or after start whose values equal every cell of the key, or -1.
  int find(const Row& key, int start = 0) const;
  // The matching rows, in order, as a view that reads and writes through.
  View select(const Row& key) const;
  // The rows for which keep(row) is true, in order, reading and writing through.
  View filter(const std::function<bool(int row)>& keep) const;
  // Rows where low <= value <= high for every cell of low (high holds the same names).
  View selectRange(const Row& low, const Row& high) const;
  // The index in the underlying view of a row of a selection (the row itself otherwise).
  int sourceIndex(int row) const;

 private:
  friend class Storage;
  View(std::shared_ptr<detail::StorageImpl> store, std::shared_ptr<detail::ViewData> data,
       std::shared_ptr<const std::vector<uint32_t>> rows = nullptr);
  int underlyingRow(int row) const;
  void requireWholeView(const char* operation) const;

  std::shared_ptr<detail::StorageImpl> store_;
  std::shared_ptr<detail::ViewData> data_;
  std::shared_ptr<const std::vector<uint32_t>> rows_;  // set for a selection
};

class Storage {
 public:
  // An in-memory storage with nowhere to commit to.
  Storage();
  // Opens the datafile that ends the file (tailLength bytes before its real end).
  // A missing or unreadable file gives an empty storage; a damaged datafile,
  // or (read-write) a file that starts with a datafile header but has no
  // valid end, throws Error.
  static Storage open(const std::string& path, Mode mode, int64_t tailLength = 0);
  explicit Storage(std::unique_ptr<FileStrategy> file);

  bool isWritable() const;
  bool hasDatafile() const;    // a datafile was located
  int64_t baseOffset() const;  // absolute offset of the datafile, or of the end point when none was found
  int64_t length() const;      // the visible end of the file less the base offset
  bool bigEndian() const;
  void setBigEndian(bool big);  // before the first commit of a new datafile only

  std::string description() const;  // e.g. "a[x:I],b[y:S]"
  int viewCount() const;
  std::string viewName(int index) const;
  View view(std::string_view name);
  // Makes the view have exactly the described properties ("name[props]"), or
  // deletes it ("name"), and returns it.
  View getAs(std::string_view description);

  // Reads every walk, column reference and memo list of the committed
  // datafile; throws Error when any of them is damaged.
  void verify() const;

  // Writes what changed. False on a read-only storage or when writing failed
  // (the file then still holds the last committed state, and the changes
  // stay in memory for a later commit).
  bool commit();
  // Why the last commit returned false (the system's reason, such as "No
  // space left on device"); empty after a successful one.
  const std::string& commitFailure() const;

 private:
  std::shared_ptr<detail::StorageImpl> impl_;
};

// Why bytes that start with a datafile header do not form a datafile: "it
// is cut short (...)", "N bytes follow its end", or a damaged end. Empty
// when they form one, or do not start with a header.
std::string describeDamage(std::span<const uint8_t> bytes);

// Metakit's ordering of values: S ignores ASCII case and stops at a zero byte,
// B compares unsigned bytes; a prefix sorts first.
int compareStrings(std::string_view a, std::string_view b);
int compareBytes(std::string_view a, std::string_view b);

}  // namespace mkfile
