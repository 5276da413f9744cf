// The in-memory side of views: walks, lazily read columns, and columns materialized on change.
#include <algorithm>
#include <cstring>

#include "codec.h"
#include "internal.h"
#include "walk.h"

namespace mkfile::detail {

// Reads one reference as a size and then, only when the size is nonzero, a position, so an empty
// reference keeps its default position; appendRef writes the same shape.
Ref readRef(VarintReader& in) {
  Ref ref;
  ref.size = in.nextSize();
  if (ref.size > 0) ref.pos = in.nextSize();
  return ref;
}

void appendRef(std::string& out, Ref ref) {
  putVarint(out, ref.size);
  if (ref.size > 0) putVarint(out, ref.pos);
}

// A walk is a 0, the row count, then per field refs[0], and for 'S' and 'B' fields refs[1]
// (present only when refs[0] is not empty) and refs[2]. A walk with zero rows stops after the
// count, which leaves refs empty.
Walk readWalk(VarintReader& in, const Fields& fields) {
  if (in.next() != 0) throw Error("damaged datafile: a view's walk does not start with 0");
  Walk walk;
  walk.rows = in.nextSize();
  if (walk.rows == 0) return walk;
  walk.refs.resize(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    auto& refs = walk.refs[i];
    refs[0] = readRef(in);
    if (fields[i].type == 'S' || fields[i].type == 'B') {
      if (refs[0].size > 0) refs[1] = readRef(in);
      refs[2] = readRef(in);
    }
  }
  return walk;
}

namespace {

// The column starts materialized with zero or empty values per row, so nothing ever reads file
// bytes for it. L and D columns start at a maximum width of 64, every other type at 0.
Column emptyColumn(char type, uint32_t rows) {
  Column c;
  c.type = type;
  c.materialized = true;
  c.slotsReady = true;
  c.maxWidth = (type == 'L' || type == 'D') ? 64 : 0;
  if (isNumeric(type)) c.numbers.assign(rows, 0);
  if (isText(type)) c.items.resize(rows);
  if (type == 'V') c.slots.resize(rows);
  return c;
}

}  // namespace

std::shared_ptr<ViewData> makeEmptyView(StorageImpl* store, std::shared_ptr<const Fields> fields, uint32_t rows) {
  auto v = std::make_shared<ViewData>();
  v->store = store;
  v->rows = rows;
  for (const Field& f : *fields) v->columns.push_back(emptyColumn(f.type, rows));
  v->fields = std::move(fields);
  return v;
}

// The columns get only their types until the walk is read. An empty walkRef means a view with zero
// rows whose subview columns need no parsing, which is why slotsReady is set.
std::shared_ptr<ViewData> loadView(StorageImpl* store, std::shared_ptr<const Fields> fields, Ref walkRef) {
  auto v = std::make_shared<ViewData>();
  v->store = store;
  v->columns.resize(fields->size());
  for (size_t i = 0; i < fields->size(); ++i) v->columns[i].type = (*fields)[i].type;
  v->fields = std::move(fields);
  if (walkRef.size == 0) {
    for (Column& c : v->columns) c.slotsReady = true;
    return v;
  }
  // Memory is charged before the walk is read, so a refused charge stops the load before anything
  // is allocated for it.
  store->charge(walkRef.size + sizeof(ViewData) + v->fields->size() * sizeof(Column));
  auto bytes = store->column(walkRef, "a view's walk");
  VarintReader in(bytes.data(), bytes.data() + bytes.size(), "a view's walk");
  Walk walk = readWalk(in, *v->fields);
  // Rows without stored bytes cost nothing to describe; past what the file's
  // bits could hold, plus room for such views, the walk is damaged.
  if (walk.rows > 8ull * store->tailEnd + (1u << 24))
    throw Error("damaged datafile: a view claims more rows than it can hold");
  v->rows = walk.rows;
  if (walk.rows == 0) {
    for (Column& c : v->columns) c.slotsReady = true;
    return v;
  }
  for (size_t i = 0; i < v->columns.size(); ++i) {
    Column& c = v->columns[i];
    // Each column takes the three references of its field. Fields whose walk has fewer references
    // keep empty ones.
    std::copy(walk.refs[i].begin(), walk.refs[i].end(), c.refs);
    // Every reference is checked against the file here, before number, item or prepareSlots read
    // through it.
    for (const Ref& r : c.refs) store->checkRef(r, "a column");
    if (isNumeric(c.type)) {
      // A number column's width comes from its row count and byte size; widthFromSize returns a
      // negative value when no width fits.
      c.width = widthFromSize(walk.rows, c.refs[0].size);
      if (c.width < 0) throw Error("damaged datafile: a number column's size fits no width");
    } else if (isText(c.type) && c.refs[0].size > 0) {
      // For text columns the width describes the sizes column refs[1], not the data. A width of 64
      // is refused there.
      c.width = widthFromSize(walk.rows, c.refs[1].size);
      if (c.width < 0 || c.width == 64) throw Error("damaged datafile: a sizes column's size fits no width");
    }
  }
  return v;
}

// Stored fields are searched before temporary ones, so a name present in both finds the stored
// column. An empty Found means neither list has it.
ViewData::Found ViewData::find(std::string_view name) {
  int i = findField(*fields, name);
  if (i >= 0) return {&(*fields)[i], &columns[i]};
  i = findField(tempFields, name);
  if (i >= 0) return {&tempFields[i], &tempColumns[i]};
  return {};
}

// The returned reference points into tempColumns, so a later push_back onto that vector may move
// it.
Column& ViewData::addTempColumn(std::string_view name, char type) {
  Field f;
  f.name = std::string(name);
  f.type = type;
  if (type == 'V') f.sub = std::make_shared<const Fields>();
  tempFields.push_back(std::move(f));
  tempColumns.push_back(emptyColumn(type, rows));
  return tempColumns.back();
}

// A width of 0 means every value is 0, so no bytes are read. Otherwise the value is unpacked at
// its row from the column's bytes.
int64_t ViewData::number(Column& c, uint32_t row) {
  if (c.materialized) return c.numbers[row];
  if (c.width == 0) return 0;
  return readPacked(store->bytes + c.refs[0].pos, row, c.width, store->bigEndian);
}

// Only the last entry is checked against rows. That covers the whole list only if it is in
// ascending row order, which the binary search in findMemo also relies on.
void ViewData::parseMemos(Column& c) {
  if (c.memosParsed) return;
  c.memos = store->memoList(c.refs[2]);
  if (!c.memos->empty() && c.memos->back().first >= rows)
    throw Error("damaged datafile: a memo list names a row past the end");
  c.memosParsed = true;
}

// starts is a lazily grown table of item offsets: starts[k] is where item k begins within refs[0].
// For example, sizes 3, 0, 5 give starts 0, 3, 3, 8, so item 2 spans [3, 8). Asking for row ==
// rows yields the end offset, and each new entry is charged before it is built.
uint32_t ViewData::itemStart(Column& c, uint32_t row) {
  if (c.starts.empty()) c.starts.push_back(0);
  if (c.refs[0].size == 0) return 0;
  const uint8_t* sizes = store->bytes + c.refs[1].pos;
  if (c.starts.size() <= row) store->charge((row + 1 - c.starts.size()) * sizeof(uint32_t));
  while (c.starts.size() <= row) {
    uint32_t k = static_cast<uint32_t>(c.starts.size() - 1);
    int64_t size = readPacked(sizes, k, c.width, store->bigEndian);
    uint64_t next = c.starts.back() + static_cast<uint64_t>(size);
    if (size < 0 || next > c.refs[0].size) throw Error("damaged datafile: item sizes exceed their column");
    c.starts.push_back(static_cast<uint32_t>(next));
  }
  return c.starts[row];
}

namespace {
// Binary search by row. Returns null when that row has no memo.
const std::pair<uint32_t, Ref>* findMemo(const Column& c, uint32_t row) {
  auto it =
      std::lower_bound(c.memos->begin(), c.memos->end(), row, [](const auto& m, uint32_t r) { return m.first < r; });
  return (it != c.memos->end() && it->first == row) ? &*it : nullptr;
}
}  // namespace

// Values are looked up in this order: the materialized item, then a memo for the row, then the
// slice given by the sizes. The view points into the file bytes or into the item's owned string,
// so it stays valid only as long as they do.
std::string_view ViewData::item(Column& c, uint32_t row) {
  auto text = [this](uint32_t pos, uint32_t size) {
    return std::string_view(reinterpret_cast<const char*>(store->bytes) + pos, size);
  };
  if (c.materialized) {
    const Item& it = c.items[row];
    return it.inFile ? text(it.pos, it.size) : std::string_view(it.owned);
  }
  if (c.refs[2].size > 0) {
    parseMemos(c);
    if (auto* m = findMemo(c, row)) return text(m->second.pos, m->second.size);
  }
  if (c.refs[0].size == 0) return {};
  uint32_t start = itemStart(c, row);
  // For the last row, row + 1 equals rows, which makes itemStart fill in the end offset.
  uint32_t stop = itemStart(c, row + 1);
  return text(c.refs[0].pos + start, stop - start);
}

// This follows the same order as item, but reports only values that lie in the file. An empty
// value, or a string held in memory, gives nullopt.
std::optional<ValueLocation> ViewData::location(Column& c, uint32_t row) {
  if (c.materialized) {
    const Item& it = c.items[row];
    if (!it.inFile || it.size == 0) return std::nullopt;
    return ValueLocation{it.pos, it.size, it.memo};
  }
  if (c.refs[2].size > 0) {
    parseMemos(c);
    if (auto* m = findMemo(c, row)) return ValueLocation{m->second.pos, m->second.size, true};
  }
  if (c.refs[0].size == 0) return std::nullopt;
  uint32_t start = itemStart(c, row);
  uint32_t size = itemStart(c, row + 1) - start;
  if (size == 0) return std::nullopt;
  return ValueLocation{c.refs[0].pos + start, size, false};
}

void ViewData::prepareSlots(Column& c, const Field& f) {
  if (c.slotsReady) return;
  // Every walk takes at least two bytes: more rows than that mark a damaged column.
  if (c.refs[0].size > 0 && rows > c.refs[0].size / 2) throw Error("damaged datafile: a subview column is too short");
  store->charge(uint64_t(rows) * sizeof(SubSlot) + c.refs[0].size);
  c.slots.assign(rows, SubSlot{});
  if (c.refs[0].size > 0) {
    auto bytes = store->column(c.refs[0], "a subview column");
    VarintReader in(bytes.data(), bytes.data() + bytes.size(), "a subview column");
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* start = in.position();
      readWalk(in, *f.sub);
      // Each row's slot records its walk as a reference: the size is the number of bytes readWalk
      // consumed, and the position is an absolute file offset, the column's position plus the
      // walk's offset within it.
      c.slots[r].walk = {static_cast<uint32_t>(in.position() - start),
                         c.refs[0].pos + static_cast<uint32_t>(start - bytes.data())};
    }
  }
  c.slotsReady = true;
}

// Subviews are loaded on first use and then cached in the slot, so later calls for the same row
// share one ViewData.
std::shared_ptr<ViewData> ViewData::subview(Column& c, const Field& f, uint32_t row) {
  prepareSlots(c, f);
  SubSlot& slot = c.slots[row];
  if (!slot.view) slot.view = loadView(store, f.sub, slot.walk);
  return slot.view;
}

// Text items keep file positions rather than copies of their bytes. Rows that have neither a memo
// nor bytes keep a default, empty Item.
void ViewData::materialize(Column& c, const Field& f) {
  if (c.materialized) return;
  store->charge(uint64_t(rows) * (isText(c.type) ? sizeof(Item) : c.type == 'V' ? 0 : sizeof(int64_t)));
  if (isNumeric(c.type)) {
    c.numbers.resize(rows);
    for (uint32_t r = 0; r < rows; ++r) c.numbers[r] = number(c, r);
    c.maxWidth = (c.type == 'L' || c.type == 'D') ? 64 : c.width;
  } else if (isText(c.type)) {
    c.items.resize(rows);
    if (c.refs[2].size > 0) parseMemos(c);
    // Filling the whole offset table once, up to the end offset, lets the loop below index
    // c.starts directly.
    if (c.refs[0].size > 0) itemStart(c, rows);
    for (uint32_t r = 0; r < rows; ++r) {
      Item& it = c.items[r];
      if (auto* m = c.refs[2].size > 0 ? findMemo(c, r) : nullptr) {
        it = Item{{}, m->second.pos, m->second.size, true, true};
      } else if (c.refs[0].size > 0 && c.starts[r + 1] > c.starts[r]) {
        it = Item{{}, c.refs[0].pos + c.starts[r], c.starts[r + 1] - c.starts[r], true, false};
      }
    }
  } else {
    prepareSlots(c, f);
  }
  c.materialized = true;
}

void ViewData::setNumber(Column& c, uint32_t row, int64_t value) {
  // An empty Field is enough here because only 'V' columns consult the field, in prepareSlots.
  materialize(c, Field{});
  c.numbers[row] = value;
  if (c.type == 'I' || c.type == 'F') c.maxWidth = std::max(c.maxWidth, widthNeeded(value));
  c.dirty = true;
}

void ViewData::setItem(Column& c, uint32_t row, std::string stored) {
  materialize(c, Field{});
  // The new value is held in memory, not in the file, so location reports no position for it.
  c.items[row] = Item{std::move(stored), 0, 0, false, false};
  c.dirty = true;
}

namespace {
template <typename F>
void forEachColumn(ViewData& v, F&& fn) {
  for (size_t i = 0; i < v.columns.size(); ++i) fn(v.columns[i], (*v.fields)[i]);
  for (size_t i = 0; i < v.tempColumns.size(); ++i) fn(v.tempColumns[i], v.tempFields[i]);
}
}  // namespace

// Row counts stay at most 0x7FFFFFFF, and the check subtracts rather than adds so it cannot
// overflow. Every column, temporary ones included, is materialized first so that it has vectors to
// insert into.
void ViewData::insertRows(uint32_t position, uint32_t count) {
  if (position > rows) throw Error("cannot insert rows past the end of a view");
  if (count > 0x7FFFFFFFu - rows) throw Error("too many rows for one view");
  if (count == 0) return;
  forEachColumn(*this, [&](Column& c, const Field& f) {
    materialize(c, f);
    if (isNumeric(c.type)) c.numbers.insert(c.numbers.begin() + position, count, 0);
    if (isText(c.type)) c.items.insert(c.items.begin() + position, count, Item{});
    if (c.type == 'V') c.slots.insert(c.slots.begin() + position, count, SubSlot{});
    c.dirty = true;
  });
  rows += count;
  changed = true;
}

void ViewData::removeRows(uint32_t position, uint32_t count) {
  // Comparing count with rows - position avoids the overflow that position + count could cause.
  if (position > rows || count > rows - position) throw Error("cannot remove rows past the end of a view");
  if (count == 0) return;
  forEachColumn(*this, [&](Column& c, const Field& f) {
    materialize(c, f);
    if (isNumeric(c.type)) c.numbers.erase(c.numbers.begin() + position, c.numbers.begin() + position + count);
    if (isText(c.type)) c.items.erase(c.items.begin() + position, c.items.begin() + position + count);
    if (c.type == 'V') c.slots.erase(c.slots.begin() + position, c.slots.begin() + position + count);
    c.dirty = true;
  });
  rows -= count;
  changed = true;
}

// Only subviews that have already been loaded are checked; unloaded slots have not been changed.
// Temporary columns are not consulted here.
bool ViewData::isDirty() {
  if (changed) return true;
  for (Column& c : columns) {
    if (c.dirty) return true;
    if (c.type == 'V' && c.slotsReady)
      for (SubSlot& s : c.slots)
        if (s.view && s.view->isDirty()) return true;
  }
  return false;
}

// Columns end up in the order of wanted. Matching stored columns move over, a matching temporary
// column is promoted, and new names get empty columns.
void ViewData::restructure(const Fields& wanted) {
  // Check everything first so that a refused change leaves the view as it was.
  for (const Field& w : wanted) {
    const Field* old = find(w.name).field;
    if (old && old->type != w.type)
      throw Error("cannot change the type of property '" + old->name + "' from " + old->type + " to " + w.type);
  }
  std::vector<Column> kept(wanted.size());
  std::vector<bool> taken(columns.size(), false);
  for (size_t i = 0; i < wanted.size(); ++i) {
    const Field& w = wanted[i];
    int oi = findField(*fields, w.name);
    int ti = findField(tempFields, w.name);
    if (oi >= 0) {
      const Field& old = (*fields)[oi];
      Column& c = columns[oi];
      // When a subview's layout changes, every row's subview is loaded and restructured, and each
      // such nested call may throw on its own type check.
      if (w.type == 'V' && formatFields(*old.sub) != formatFields(*w.sub)) {
        for (uint32_t r = 0; r < rows; ++r) subview(c, old, r)->restructure(*w.sub);
        c.dirty = true;
      }
      kept[i] = std::move(c);
      taken[oi] = true;
    } else if (ti >= 0) {
      kept[i] = std::move(tempColumns[ti]);
      tempColumns.erase(tempColumns.begin() + ti);
      tempFields.erase(tempFields.begin() + ti);
      kept[i].dirty = true;
    } else {
      kept[i] = emptyColumn(w.type, rows);
      kept[i].dirty = true;
    }
  }
  // Dropped properties stay readable until the next commit.
  for (size_t i = 0; i < columns.size(); ++i) {
    if (taken[i]) continue;
    // The dropped column's field is copied, so it keeps its old name and type under the temporary
    // lists.
    tempFields.push_back((*fields)[i]);
    tempColumns.push_back(std::move(columns[i]));
  }
  columns = std::move(kept);
  fields = std::make_shared<const Fields>(wanted);
  changed = true;
}

}  // namespace mkfile::detail
