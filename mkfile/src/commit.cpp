// Incremental, crash-safe commit.
//
// Only changed columns are written, each into the first free gap of the
// committed datafile that holds it, else after its end. The bytes the last
// committed state uses are never overwritten, and the switch to the new state
// is a single 8-byte commit mark written after everything it points to has
// been synced. When the datafile grows, a skip mark at the new end is synced
// first: until the new commit mark replaces it, it leads readers back to the
// old tail, so a crash at any point leaves the old or the new content.
// docs/datafile-format.md lists the order of the writes and its invariants.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codec.h"
#include "internal.h"
#include "walk.h"

namespace mkfile::detail {

namespace {

constexpr uint32_t kMaxDatafile = 0x7FFFFFFF;

// A memo is an item stored in a column of its own; Metakit decides it anew
// for every row of a column it writes.
bool storesAsMemo(uint32_t length, uint32_t rows) {
  return length > 10000 || (length > 100 && length > 1000000 / (rows + 1));
}

// ---- what the committed datafile uses ----

class UsageWalker {
 public:
  UsageWalker(StorageImpl& s, std::vector<Ref>& used) : s_(s), used_(used) {}

  void markWalk(VarintReader& in, const Fields& fields) {
    const uint8_t* start = in.position();
    Walk walk = readWalk(in, fields);
    consume(static_cast<uint64_t>(in.position() - start) + 1);
    for (size_t i = 0; i < walk.refs.size(); ++i) {
      for (const Ref& r : walk.refs[i]) mark(r, "a column");
      const Field& f = fields[i];
      if (isText(f.type) && walk.refs[i][2].size > 0) markMemos(walk.refs[i][2]);
      if (f.type == 'V' && walk.refs[i][0].size > 0) {
        auto bytes = s_.column(walk.refs[i][0], "a subview column");
        VarintReader sub(bytes.data(), bytes.data() + bytes.size(), "a subview column");
        for (uint32_t r = 0; r < walk.rows; ++r) markWalk(sub, *f.sub);
      }
    }
  }

  void mark(Ref r, const char* what) {
    s_.checkRef(r, what);
    if (r.size > 0) used_.push_back(r);
  }

 private:
  // A sound datafile has each walk and memo list read once; more means its
  // columns overlap, and would make the walk run for ever on a hostile file.
  void consume(uint64_t bytes) {
    read_ += bytes;
    if (read_ > 2ull * s_.tailEnd) throw Error("damaged datafile: its columns overlap");
  }

  void markMemos(Ref list) {
    consume(list.size);
    auto bytes = s_.column(list, "a memo list");
    VarintReader in(bytes.data(), bytes.data() + bytes.size(), "a memo list");
    while (!in.atEnd()) {
      in.nextSize();
      mark(readRef(in), "a memo");
    }
  }

  StorageImpl& s_;
  std::vector<Ref>& used_;
  uint64_t read_ = 0;
};

// The free gaps between used ranges, in file order.
std::vector<Ref> freeGaps(std::vector<Ref> used, uint32_t from, uint32_t to) {
  std::sort(used.begin(), used.end(), [](Ref a, Ref b) { return a.pos < b.pos; });
  std::vector<Ref> gaps;
  uint64_t at = from;
  for (const Ref& r : used) {
    if (r.pos > at && r.pos <= to) gaps.push_back({static_cast<uint32_t>(r.pos - at), static_cast<uint32_t>(at)});
    at = std::max<uint64_t>(at, uint64_t(r.pos) + r.size);
  }
  if (at < to) gaps.push_back({static_cast<uint32_t>(to - at), static_cast<uint32_t>(at)});
  return gaps;
}

std::vector<TopView> committedViews(StorageImpl& s) {
  // The in-memory list may have been restructured; usage follows the file.
  std::vector<TopView> views;
  VarintReader in(s.bytes + s.toc.pos, s.bytes + s.toc.pos + s.toc.size, "the table of contents");
  in.next();
  Fields top = parseFields(in.take(in.nextSize()));
  uint32_t rows = in.nextSize();
  for (const Field& f : top) {
    TopView t;
    t.field = f;
    if (rows > 0) t.walk = readRef(in);
    views.push_back(std::move(t));
  }
  return views;
}

// ---- placing new columns ----

class Allocator {
 public:
  Allocator(std::vector<Ref> gaps, uint32_t growthStart)
      : gaps_(std::move(gaps)), growthStart_(growthStart), end_(growthStart) {}

  uint32_t take(uint32_t size) {
    for (auto it = gaps_.begin(); it != gaps_.end(); ++it) {
      if (it->size < size) continue;
      uint32_t pos = it->pos;
      it->pos += size;
      it->size -= size;
      if (it->size == 0) gaps_.erase(it);
      return pos;
    }
    if (uint64_t(end_) + size > kMaxDatafile) throw Error("a datafile cannot grow past 2 GiB");
    uint32_t pos = end_;
    end_ += size;
    return pos;
  }

  uint32_t growthStart() const { return growthStart_; }
  uint32_t end() const { return end_; }

 private:
  std::vector<Ref> gaps_;
  uint32_t growthStart_;
  uint32_t end_;
};

class CommitWriter {
 public:
  explicit CommitWriter(StorageImpl& s) : s_(s), alloc_(initialGaps(s), s.found ? s.tailEnd : 0) {
    if (!s.found) alloc_.take(8);  // the header
  }

  // Writes every changed view, the table of contents and the tails. Returns
  // the new walks of the top-level views.
  bool run(std::vector<Ref>& topWalks, Ref& toc, uint32_t& tailEnd) {
    std::string contents;
    putVarint(contents, 0);
    std::string description;
    for (const TopView& t : s_.views) {
      if (!description.empty()) description.push_back(',');
      description += formatField(t.field);
    }
    putVarint(contents, description.size());
    contents += description;
    putVarint(contents, 1);
    for (const TopView& t : s_.views) {
      Ref walk = (t.data && t.data->isDirty()) ? place(writeView(*t.data)) : t.walk;
      topWalks.push_back(walk);
      appendRef(contents, walk);
    }
    if (contents.size() >= (1u << 24)) throw Error("the table of contents is too large for a datafile");
    toc = place(contents);
    return finish(toc, tailEnd);
  }

 private:
  static std::vector<Ref> initialGaps(StorageImpl& s) {
    if (!s.found) return {};
    return freeGaps(usedRanges(s), 8, s.tailEnd - 16);
  }

  // Gives the bytes their place in the file. Bytes that stay where they are
  // until the commit ends (a value held by its row) and are large are
  // written from there; everything else is copied.
  Ref place(std::string_view bytes, bool stable = false) {
    if (bytes.empty()) return {};
    uint32_t pos = alloc_.take(static_cast<uint32_t>(bytes.size()));
    if (pos < alloc_.growthStart())
      gapWrites_.emplace_back(pos, std::string(bytes));
    else
      addGrowth(pos, bytes, stable && bytes.size() >= kWrittenInPlace);
    return {static_cast<uint32_t>(bytes.size()), pos};
  }

  void addGrowth(uint32_t pos, std::string_view bytes, bool inPlace) {
    if (inPlace) {
      growth_.push_back({pos, {}, bytes});
      return;
    }
    GrowthPiece* last = growth_.empty() ? nullptr : &growth_.back();
    if (last && last->held.data() == nullptr && last->pos + last->copy.size() == pos)
      last->copy.append(bytes);
    else
      growth_.push_back({pos, std::string(bytes), {}});
  }

  std::string_view bytesOf(const Item& it) const {
    if (!it.inFile) return it.owned;
    return {reinterpret_cast<const char*>(s_.bytes) + it.pos, it.size};
  }

  std::string writeView(ViewData& v) {
    std::string walk;
    putVarint(walk, 0);
    putVarint(walk, v.rows);
    if (v.rows == 0) return walk;
    for (size_t i = 0; i < v.columns.size(); ++i) writeColumn(v, v.columns[i], (*v.fields)[i], walk);
    return walk;
  }

  static bool columnChanged(Column& c) {
    if (c.dirty) return true;
    if (c.type == 'V' && c.slotsReady)
      for (SubSlot& s : c.slots)
        if (s.view && s.view->isDirty()) return true;
    return false;
  }

  void writeColumn(ViewData& v, Column& c, const Field& f, std::string& walk) {
    c.written = columnChanged(c);
    if (!c.written) {
      appendRef(walk, c.refs[0]);
      if (isText(c.type)) {
        if (c.refs[0].size > 0) appendRef(walk, c.refs[1]);
        appendRef(walk, c.refs[2]);
      }
      return;
    }
    v.materialize(c, f);
    if (isNumeric(c.type))
      writeNumbers(v, c);
    else if (isText(c.type))
      writeItems(v, c);
    else
      writeSubviews(v, c);
    appendRef(walk, c.newRefs[0]);
    if (isText(c.type)) {
      if (c.newRefs[0].size > 0) appendRef(walk, c.newRefs[1]);
      appendRef(walk, c.newRefs[2]);
    }
  }

  void writeNumbers(ViewData& v, Column& c) {
    int width = (c.type == 'L' || c.type == 'D') ? 64 : c.maxWidth;
    std::string bytes;
    appendPacked(bytes, c.numbers.data(), v.rows, width, s_.bigEndian);
    c.newRefs[0] = place(bytes);
  }

  void writeItems(ViewData& v, Column& c) {
    std::string data, memoList;
    std::vector<int64_t> sizes(v.rows, 0);
    int sizesWidth = c.width;
    uint32_t gap = 0;
    for (uint32_t r = 0; r < v.rows; ++r) {
      const Item& it = c.items[r];
      uint32_t length = it.length();
      if (length == 0 || !storesAsMemo(length, v.rows)) {
        ++gap;
        continue;
      }
      // A memo that did not change keeps its column.
      // A changed one is held by its row until the commit ends.
      Ref memo = (it.inFile && it.memo) ? Ref{it.size, it.pos} : place(bytesOf(it), !it.inFile);
      putVarint(memoList, gap);
      appendRef(memoList, memo);
      gap = 0;
    }
    for (uint32_t r = 0; r < v.rows; ++r) {
      const Item& it = c.items[r];
      uint32_t length = it.length();
      if (length == 0 || storesAsMemo(length, v.rows)) continue;
      data += bytesOf(it);
      sizes[r] = length;
      sizesWidth = std::max(sizesWidth, widthNeeded(length));
    }
    c.newRefs[0] = place(data);
    c.newRefs[1] = {};
    if (!data.empty()) {
      std::string packed;
      appendPacked(packed, sizes.data(), v.rows, sizesWidth, s_.bigEndian);
      c.newRefs[1] = place(packed);
    }
    c.newRefs[2] = place(memoList);
  }

  void writeSubviews(ViewData& v, Column& c) {
    std::string walks;
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // offset and length of each row's walk
    for (uint32_t r = 0; r < v.rows; ++r) {
      SubSlot& slot = c.slots[r];
      uint32_t at = static_cast<uint32_t>(walks.size());
      if (slot.view)
        walks += writeView(*slot.view);
      else if (slot.walk.size > 0)
        walks.append(reinterpret_cast<const char*>(s_.bytes) + slot.walk.pos, slot.walk.size);
      else
        walks += "\x80\x80";
      spans.emplace_back(at, static_cast<uint32_t>(walks.size()) - at);
    }
    c.newRefs[0] = place(walks);
    c.newWalks.clear();
    for (auto [offset, length] : spans) c.newWalks.push_back({length, c.newRefs[0].pos + offset});
  }

  bool write(uint32_t pos, std::string_view bytes) {
    return s_.file->write(s_.base + pos, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }

  static std::string mark(uint32_t count, uint32_t offset) {
    std::string m;
    putBE32(m, 0x80000000u | count);
    putBE32(m, offset);
    return m;
  }

  bool finish(Ref toc, uint32_t& tailEnd) {
    std::string commitMark = mark(toc.size, toc.pos);
    bool grows = !s_.found || alloc_.end() > alloc_.growthStart();
    if (!grows) {
      tailEnd = s_.tailEnd;
      return writeGaps() && s_.file->sync() && write(tailEnd - 8, commitMark) && s_.file->sync();
    }
    // The new tail goes at the end of the file: at the committed end once
    // what a failed commit left there is cut off, else past it.
    s_.dropUncommittedTail();
    uint64_t physical = static_cast<uint64_t>(s_.end - s_.base);
    uint64_t end = std::max<uint64_t>(uint64_t(alloc_.end()) + 16, physical);
    if (end > kMaxDatafile) throw Error("a datafile cannot grow past 2 GiB");
    tailEnd = static_cast<uint32_t>(end);
    addGrowth(alloc_.end(), std::string(tailEnd - 16 - alloc_.end(), '\0') + mark(0, tailEnd - 16), false);
    if (s_.found) {
      std::string header;
      putBE32(header, tailEnd);
      // Until the commit mark lands, this skip mark leads back to the old tail.
      return write(tailEnd - 8, mark(0, tailEnd - 8 - alloc_.growthStart())) && s_.file->sync() && writeGaps() &&
             writeGrowth() && s_.file->sync() && write(tailEnd - 8, commitMark) && s_.file->sync() &&
             write(4, header) && s_.file->sync();
    }
    std::string header(s_.bigEndian ? "LJ\x1a" : "JL\x1a", 3);
    header.push_back('\0');
    putBE32(header, tailEnd);
    // The header comes last: a file that starts with one always has a valid
    // end, so a header without one is damage, never an interrupted commit.
    return writeGrowth() && s_.file->sync() && write(tailEnd - 8, commitMark) && s_.file->sync() && write(0, header) &&
           s_.file->sync();
  }

  bool writeGrowth() {
    for (const GrowthPiece& piece : growth_)
      if (!write(piece.pos, piece.held.data() ? piece.held : std::string_view(piece.copy))) return false;
    return true;
  }

  bool writeGaps() {
    for (const auto& [pos, bytes] : gapWrites_)
      if (!write(pos, bytes)) return false;
    return true;
  }

  // Values at least this large are written from where they are held.
  static constexpr size_t kWrittenInPlace = 64 << 10;

  // A run of the bytes from the allocator's growth start on: copied, or a
  // view of bytes held elsewhere until the commit ends.
  struct GrowthPiece {
    uint32_t pos;
    std::string copy;
    std::string_view held;
  };

  StorageImpl& s_;
  Allocator alloc_;
  std::vector<GrowthPiece> growth_;  // in file order, without holes
  std::vector<std::pair<uint32_t, std::string>> gapWrites_;
};

// After a successful commit every written column reads from its new place.
void adoptCommitted(ViewData& v) {
  auto adopt = [&v](Column& c) {
    if (!c.written) return;
    std::copy(std::begin(c.newRefs), std::end(c.newRefs), c.refs);
    if (isNumeric(c.type)) c.width = widthFromSize(v.rows, c.refs[0].size);
    if (isText(c.type)) c.width = c.refs[0].size > 0 ? widthFromSize(v.rows, c.refs[1].size) : 0;
    if (c.type == 'V') {
      for (uint32_t r = 0; r < v.rows; ++r) c.slots[r].walk = c.newWalks[r];
      c.newWalks.clear();
    } else {
      c.materialized = false;
      c.numbers = {};
      c.items = {};
    }
    c.starts.clear();
    c.memos.reset();
    c.memosParsed = false;
    c.dirty = false;
    c.written = false;
  };
  for (Column& c : v.columns) {
    adopt(c);
    if (c.type == 'V' && c.slotsReady)
      for (SubSlot& s : c.slots)
        if (s.view) adoptCommitted(*s.view);
  }
  v.tempFields.clear();
  v.tempColumns.clear();
  v.changed = false;
}

void forgetWrites(ViewData& v) {
  for (Column& c : v.columns) {
    c.written = false;
    if (c.type == 'V' && c.slotsReady)
      for (SubSlot& s : c.slots)
        if (s.view) forgetWrites(*s.view);
  }
}

}  // namespace

std::vector<Ref> usedRanges(StorageImpl& s) {
  std::vector<Ref> used;
  if (!s.found) return used;
  used = {{8, 0}, {s.toc.size, s.toc.pos}, {16, s.tailEnd - 16}};
  UsageWalker walker(s, used);
  for (const TopView& t : committedViews(s)) {
    walker.mark(t.walk, "a view");
    if (t.walk.size == 0) continue;
    auto bytes = s.column(t.walk, "a view");
    VarintReader in(bytes.data(), bytes.data() + bytes.size(), "a view");
    walker.markWalk(in, *t.field.sub);
  }
  return used;
}

void StorageImpl::dropUncommittedTail() {
  if (file->size() <= committedEnd()) return;
  file->truncate(committedEnd());
  remap();  // cutting the file ends the spans it handed out, whether or not it could be cut
}

bool StorageImpl::commit() {
  if (!writable) {
    failure = "the datafile is open read-only";
    return false;
  }
  errno = 0;
  bool changedAny = structureChanged;
  for (TopView& t : views)
    if (t.data && t.data->isDirty()) changedAny = true;
  auto dropTemporaries = [this] {
    for (TopView& t : views)
      if (t.data) adoptCommitted(*t.data);
    tempViews.clear();
  };
  if (!changedAny || (!found && views.empty())) {
    dropTemporaries();
    failure.clear();
    return true;
  }
  std::vector<Ref> topWalks;
  Ref newToc;
  uint32_t newTailEnd = 0;
  bool ok = false;
  try {
    CommitWriter writer(*this);
    ok = writer.run(topWalks, newToc, newTailEnd);
  } catch (...) {
    for (TopView& t : views)
      if (t.data) forgetWrites(*t.data);
    throw;
  }
  if (!ok) {
    int reason = errno;
    for (TopView& t : views)
      if (t.data) forgetWrites(*t.data);
    dropUncommittedTail();  // the next commit then writes from the committed end, leaving no hole
    remap();                // writes may have moved the file's bytes in memory
    failure = reason != 0 ? std::strerror(reason) : "the file could not be written";
    return false;
  }
  failure.clear();
  for (size_t i = 0; i < views.size(); ++i) views[i].walk = topWalks[i];
  dropTemporaries();
  toc = newToc;
  tailEnd = newTailEnd;
  charged = 0;
  memoLists.clear();
  found = true;
  structureChanged = false;
  remap();
  return true;
}

}  // namespace mkfile::detail
