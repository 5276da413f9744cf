// In-memory model of a storage: views, their columns, and the committed
// datafile they were read from.
//
// A column starts out "committed": it reads straight from the mapped file
// through its column references. The first change "materializes" it into
// vectors; the next commit writes it and makes it committed again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "description.h"
#include "mkfile/mkfile.h"

namespace mkfile::detail {

struct StorageImpl;
struct ViewData;
struct Ref;
using MemoList = std::vector<std::pair<uint32_t, struct Ref>>;

inline bool isNumeric(char type) { return type == 'I' || type == 'L' || type == 'F' || type == 'D'; }
inline bool isText(char type) { return type == 'S' || type == 'B'; }

// A column reference: `size` bytes at datafile position `pos` (no bytes when size is 0).
struct Ref {
  uint32_t size = 0;
  uint32_t pos = 0;
};

// One S or B value of a materialized column, in its stored form (a non-empty
// string carries its terminating zero).
struct Item {
  std::string owned;  // the bytes, when not in the file
  uint32_t pos = 0;   // the bytes' datafile position, when in the file
  uint32_t size = 0;
  bool inFile = false;
  bool memo = false;  // stored in a column of its own

  uint32_t length() const { return inFile ? size : static_cast<uint32_t>(owned.size()); }
};

// One row of a subview column: the nested view once loaded, else its committed walk.
struct SubSlot {
  std::shared_ptr<ViewData> view;
  Ref walk;  // size 0: an empty nested view
};

struct Column {
  char type = 'I';

  // Committed state. Numbers: refs[0]. Strings and bytes: data, sizes, memo list.
  // Subviews: refs[0], the concatenated walks of every row.
  Ref refs[3];
  int width = 0;  // of the values column (numbers) or the sizes column (S, B)

  // In-memory state.
  bool materialized = false;
  bool dirty = false;
  int maxWidth = 0;              // widths only grow while a storage is open
  std::vector<int64_t> numbers;  // I, L; bit patterns of F, D
  std::vector<Item> items;
  std::vector<SubSlot> slots;  // V, filled on first use
  bool slotsReady = false;

  // Read caches of a committed S or B column.
  std::vector<uint32_t> starts;           // starts[r]: offset of row r in the data column, known so far
  std::shared_ptr<const MemoList> memos;  // row -> its own column, shared by columns that share the list
  bool memosParsed = false;

  // Set by a commit in progress, adopted when it succeeds.
  Ref newRefs[3];
  std::vector<Ref> newWalks;
  bool written = false;
};

struct ViewData {
  StorageImpl* store = nullptr;
  std::shared_ptr<const Fields> fields;  // the properties a commit saves
  std::vector<Column> columns;           // one per field
  Fields tempFields;                     // properties that live in memory only
  std::vector<Column> tempColumns;
  uint32_t rows = 0;
  bool changed = false;  // rows or properties changed since the last commit

  // A property by name: the persistent ones first.
  struct Found {
    const Field* field = nullptr;
    Column* column = nullptr;
  };
  Found find(std::string_view name);
  Column& addTempColumn(std::string_view name, char type);

  int64_t number(Column& c, uint32_t row);
  std::string_view item(Column& c, uint32_t row);
  std::optional<ValueLocation> location(Column& c, uint32_t row);
  std::shared_ptr<ViewData> subview(Column& c, const Field& f, uint32_t row);

  void setNumber(Column& c, uint32_t row, int64_t value);
  void setItem(Column& c, uint32_t row, std::string stored);
  void insertRows(uint32_t position, uint32_t count);
  void removeRows(uint32_t position, uint32_t count);
  void restructure(const Fields& wanted);

  void materialize(Column& c, const Field& f);
  void prepareSlots(Column& c, const Field& f);
  bool isDirty();
  uint32_t itemStart(Column& c, uint32_t row);
  void parseMemos(Column& c);
};

std::shared_ptr<ViewData> makeEmptyView(StorageImpl* store, std::shared_ptr<const Fields> fields, uint32_t rows);
// Reads a view from its committed walk (size 0: an empty view).
std::shared_ptr<ViewData> loadView(StorageImpl* store, std::shared_ptr<const Fields> fields, Ref walk);

struct TopView {
  Field field;                     // current name and structure
  std::shared_ptr<ViewData> data;  // loaded on first use
  Ref walk;                        // committed walk, for loading
};

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct StorageImpl {
  std::unique_ptr<FileStrategy> file;
  bool writable = false;
  bool found = false;    // a datafile was located
  int64_t base = 0;      // absolute offset of the datafile
  int64_t end = 0;       // visible end of the file (absolute)
  uint32_t tailEnd = 0;  // datafile position just past the commit mark
  bool bigEndian = false;
  const uint8_t* bytes = nullptr;  // the datafile's first byte in the mapping
  uint32_t mapped = 0;             // readable bytes from there

  // The committed top level, as the table of contents gives it.
  Ref toc;
  std::vector<TopView> views;
  bool structureChanged = false;
  std::map<std::string, std::shared_ptr<ViewData>, CaseLess> tempViews;

  // Reading a sound datafile touches each walk, memo list and column once per
  // commit; a hostile one whose columns are shared, or whose views claim
  // billions of rows without bytes, could make lazy reads cost quadratic time
  // or unbounded memory. Charges the bytes parsed and allocated against a
  // budget proportional to the datafile and throws Error past it.
  uint64_t charged = 0;
  void charge(uint64_t units);
  // Parsed memo lists by position, so a list that several columns name is
  // parsed and held once; cleared at every commit, which may reuse positions.
  std::map<uint32_t, std::shared_ptr<const MemoList>> memoLists;
  const std::shared_ptr<const MemoList>& memoList(Ref list);

  // Why the last commit failed (the system's reason), empty after a success.
  std::string failure;
  // Where the committed state ends in the file: past the commit mark, or
  // where a new datafile would start.
  int64_t committedEnd() const { return found ? base + tailEnd : base; }
  // Cuts off what a failed or interrupted commit left past the committed end.
  void dropUncommittedTail();

  void remap();
  std::span<const uint8_t> column(Ref ref, const char* what) const;
  void checkRef(Ref ref, const char* what) const;
  int findView(std::string_view name) const;
  ViewData& topView(size_t index);
  bool commit();
};

// Why bytes that start with a datafile header have no valid end; empty when
// they have one or do not start with a header.
std::string whyNoValidEnd(std::span<const uint8_t> file);

// Every byte range the committed datafile uses: header, columns, walks, memos, tails.
std::vector<Ref> usedRanges(StorageImpl& store);

}  // namespace mkfile::detail
