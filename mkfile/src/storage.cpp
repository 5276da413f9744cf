// Storage: locating a datafile at the end of a file, reading its table of contents, its views.
#include <algorithm>

#include "codec.h"
#include "internal.h"
#include "walk.h"

namespace mkfile {

namespace detail {

// Folds only ASCII 'A' to 'Z', so tempViews treats names differing only in ASCII case as one key.
bool CaseLess::operator()(const std::string& a, const std::string& b) const {
  auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return fold(x) < fold(y); });
}

namespace {

// Where locate found a datafile: base is its absolute offset, tailEnd is the length up to and
// including the commit mark, and toc is taken from the commit mark.
struct Located {
  bool found = false;
  int64_t base = 0;
  uint32_t tailEnd = 0;
  Ref toc;
};

// Walks back from the end point over skip marks to a commit mark, then to the header.
Located locate(std::span<const uint8_t> file) {
  // Every mark is 8 bytes, read backwards from the file's end. Any mark other than a skip or a
  // commit before a commit is reached means no datafile.
  Located none;
  int64_t p = static_cast<int64_t>(file.size());
  Mark mark;
  for (;;) {
    p -= 8;
    if (p < 0) return none;
    mark = classifyMark(file.data() + p);
    if (mark.kind == MarkKind::Skip) {
      p -= mark.offset;  // the next round reads the mark just before the skipped region
      continue;
    }
    if (mark.kind != MarkKind::Commit) return none;
    break;
  }
  // The 8 bytes before the commit mark must be a skip mark whose offset reaches back exactly to a
  // header mark. That header is the datafile's start.
  int64_t commitAt = p;
  p -= 8;
  if (p < 0) return none;
  Mark skip = classifyMark(file.data() + p);
  if (skip.kind != MarkKind::Skip) return none;
  p -= skip.offset;
  if (p < 0 || classifyMark(file.data() + p).kind != MarkKind::Header) return none;
  Located at;
  at.found = true;
  at.base = p;
  // Datafile positions are relative to base. For example, a header at 100 and a commit mark at 400
  // give a tailEnd of 400 + 8 - 100 = 308.
  at.tailEnd = static_cast<uint32_t>(commitAt + 8 - p);
  // The commit mark carries the table of contents' size in its count and its position in its
  // offset.
  at.toc = {mark.count, static_cast<uint32_t>(mark.offset)};
  return at;
}

// Pluralizes with a plain "s": count(1, "byte") gives "1 byte" and count(3, "byte") gives "3
// bytes".
std::string count(int64_t n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

}  // namespace

std::string whyNoValidEnd(std::span<const uint8_t> file) {
  // Bytes that do not start with a header are not a damaged datafile, so they get no reason.
  if (file.size() < 8 || classifyMark(file.data()).kind != MarkKind::Header) return {};
  if (locate(file).found) return {};
  auto size = static_cast<int64_t>(file.size());
  int64_t length = readBE32(file.data() + 4);
  // The header's second word is read big-endian as the datafile length. For example, a 500-byte
  // file claiming 800 gives "it is cut short (500 bytes of 800)".
  if (length > size) return "it is cut short (" + count(size, "byte") + " of " + std::to_string(length) + ")";
  // A datafile that ends validly at its stated length but has bytes appended is told apart from
  // one with a broken end. For example, a length of 400 in a 410-byte file gives "10 bytes follow
  // its end".
  if (length >= 24 && length < size && locate(file.first(length)).found)
    return count(size - length, "byte") + " follow" + (size - length == 1 ? "s" : "") + " its end";
  return "its end holds no valid commit mark (changed, or cut short during a commit)";
}

// Recomputes end, bytes and mapped from a fresh mapping. Without a located datafile, or with a
// base past the visible end, reads get no bytes at all.
void StorageImpl::remap() {
  auto all = file && file->isOpen() ? file->bytes() : std::span<const uint8_t>{};
  end = static_cast<int64_t>(all.size());
  if (found && base < end) {
    bytes = all.data() + base;
    // Capped at 0x7FFFFFFF so the readable length fits the uint32 mapped.
    mapped = static_cast<uint32_t>(std::min<int64_t>(end - base, 0x7FFFFFFF));
  } else {
    bytes = nullptr;
    mapped = 0;
  }
}

void StorageImpl::charge(uint64_t units) {
  charged += units;
  // The budget is 64 units per datafile byte plus 64 MiB. For example, a tailEnd of 1000 allows
  // 64000 + 67108864 units before Error is thrown.
  if (charged > 64ull * tailEnd + (64u << 20))
    throw Error(
        "damaged datafile: reading it takes more memory than its size allows (shared columns or implausible row "
        "counts)");
}

const std::shared_ptr<const MemoList>& StorageImpl::memoList(Ref list) {
  // Keyed by position alone. operator[] inserts an empty entry on the first lookup, which the
  // parse below fills.
  auto& cached = memoLists[list.pos];
  if (cached) return cached;
  auto bytes = column(list, "a memo list");
  VarintReader in(bytes.data(), bytes.data() + bytes.size(), "a memo list");
  auto parsed = std::make_shared<MemoList>();
  uint64_t row = 0;
  while (!in.atEnd()) {
    // Rows are stored as gaps: each entry's row is the previous row plus one plus the gap read.
    // For example, gaps 2 and 0 give rows 2 and 3.
    row += in.nextSize();
    Ref ref = readRef(in);
    checkRef(ref, "a memo");
    if (row > 0x7FFFFFFF) throw Error("damaged datafile: a memo list names a row past the end");
    parsed->emplace_back(static_cast<uint32_t>(row), ref);
    ++row;
  }
  // Charged after parsing, for both the list's bytes and the entries held, so a list shared by
  // many columns is charged once.
  charge(list.size + parsed->size() * sizeof(MemoList::value_type));
  cached = std::move(parsed);
  return cached;
}

void StorageImpl::checkRef(Ref ref, const char* what) const {
  // An empty reference is accepted at any position, because it names no bytes.
  if (ref.size == 0) return;
  // A non-empty reference must start past the 8-byte header mark and end by tailEnd. The sum is
  // taken in 64 bits so a large pos plus size cannot wrap.
  if (ref.pos < 8 || static_cast<uint64_t>(ref.pos) + ref.size > tailEnd)
    throw Error(std::string("damaged datafile: ") + what + " lies outside the datafile");
}

std::span<const uint8_t> StorageImpl::column(Ref ref, const char* what) const {
  checkRef(ref, what);
  if (ref.size == 0) return {};
  return {bytes + ref.pos, ref.size};
}

int StorageImpl::findView(std::string_view name) const {
  for (size_t i = 0; i < views.size(); ++i)
    if (equalsNoCase(views[i].field.name, name)) return static_cast<int>(i);
  return -1;
}

ViewData& StorageImpl::topView(size_t index) {
  TopView& t = views[index];
  // Loads a top-level view from its committed walk on first use. Later calls return the same
  // ViewData.
  if (!t.data) t.data = loadView(this, t.field.sub, t.walk);
  return *t.data;
}

namespace {

void readTableOfContents(StorageImpl& s) {
  // The table of contents must be non-empty and lie within the datafile before any of it is read.
  if (s.toc.size == 0 || s.toc.pos < 8 || static_cast<uint64_t>(s.toc.pos) + s.toc.size > s.tailEnd)
    throw Error("damaged datafile: its table of contents lies outside it");
  VarintReader in(s.bytes + s.toc.pos, s.bytes + s.toc.pos + s.toc.size, "the table of contents");
  if (in.next() != 0) throw Error("damaged datafile: the table of contents does not start with 0");
  // A length-prefixed structure description follows; only subview fields are allowed at the top
  // level.
  Fields top = parseFields(in.take(in.nextSize()));
  for (const Field& f : top)
    if (f.type != 'V') throw Error("damaged datafile: top-level property '" + f.name + "' is not a view");
  // The root's row count decides whether each top-level view has a walk reference. With 0 rows
  // every view keeps an empty walk and loads as an empty view.
  uint32_t rows = in.nextSize();
  for (const Field& f : top) {
    TopView t;
    t.field = f;
    if (rows > 0) t.walk = readRef(in);
    s.checkRef(t.walk, "a view");
    s.views.push_back(std::move(t));
  }
  // A root with several rows never occurs in practice; each view is its first walk then.
  if (rows > 1)
    for (TopView& t : s.views) {
      // Each view's walk is parsed for one row only, and its size is cut to the bytes that row
      // consumed.
      auto bytes = s.column(t.walk, "a view");
      VarintReader w(bytes.data(), bytes.data() + bytes.size(), "a view");
      readWalk(w, *t.field.sub);
      t.walk.size = static_cast<uint32_t>(w.position() - bytes.data());
    }
}

// Keeps wanted's fields, order and types, but a name already present (ignoring case) takes its
// stored spelling, recursively where both sides are subviews. For example, current "Name:S" with
// wanted "name:S,x:I" gives "Name:S,x:I". This lets the formatted comparison in getAs see only
// real changes.
Fields mergeSpelling(const Fields& current, const Fields& wanted) {
  Fields merged = wanted;
  for (Field& m : merged) {
    int i = findField(current, m.name);
    if (i < 0) continue;
    const Field& old = current[i];
    m.name = old.name;
    if (m.type == 'V' && old.type == 'V') m.sub = std::make_shared<const Fields>(mergeSpelling(*old.sub, *m.sub));
  }
  return merged;
}

}  // namespace
}  // namespace detail

using detail::StorageImpl;

Storage::Storage() : impl_(std::make_shared<StorageImpl>()) {}

// Reads nothing but the end marks and the table of contents; views load lazily through topView.
Storage::Storage(std::unique_ptr<FileStrategy> file) : impl_(std::make_shared<StorageImpl>()) {
  StorageImpl& s = *impl_;
  s.file = std::move(file);
  s.writable = s.file && s.file->isWritable();
  auto all = s.file && s.file->isOpen() ? s.file->bytes() : std::span<const uint8_t>{};
  auto at = detail::locate(all);
  s.end = static_cast<int64_t>(all.size());
  if (!at.found) {
    // A header always comes with a valid end, so the file was damaged; a
    // commit must not bury its rows under a new datafile.
    std::string damage = s.writable ? detail::whyNoValidEnd(all) : std::string();
    if (!damage.empty()) throw Error("damaged datafile: " + damage);
    // base at the file's end makes committedEnd equal base, so a first commit appends a new
    // datafile after the existing bytes.
    s.base = s.end;  // a commit starts a new datafile after whatever the file holds
    return;
  }
  // Rejects a datafile longer than 0x7FFFFFF0 bytes before any uint32 position arithmetic is
  // trusted.
  if (at.tailEnd > 0x7FFFFFF0u) throw Error("damaged datafile: longer than 2 GiB");
  s.found = true;
  s.base = at.base;
  s.tailEnd = at.tailEnd;
  s.toc = at.toc;
  s.bigEndian = all[at.base] == 0x4C;
  s.remap();
  // Must follow remap, because the table of contents is read through s.bytes.
  detail::readTableOfContents(s);
}

Storage Storage::open(const std::string& path, Mode mode, int64_t tailLength) {
  return Storage(openFile(path, mode == Mode::ReadWrite, tailLength));
}

bool Storage::isWritable() const { return impl_->writable; }
bool Storage::hasDatafile() const { return impl_->found; }
int64_t Storage::baseOffset() const { return impl_->base; }
// The length runs from the datafile's start to the visible end, so bytes before base are not
// counted.
int64_t Storage::length() const { return impl_->end - impl_->base; }
bool Storage::bigEndian() const { return impl_->bigEndian; }

void Storage::setBigEndian(bool big) {
  // Only a storage without a located datafile may choose its byte order.
  if (impl_->found) throw Error("the byte order of an existing datafile cannot change");
  impl_->bigEndian = big;
}

std::string Storage::description() const {
  std::string out;
  for (const auto& t : impl_->views) {
    if (!out.empty()) out.push_back(',');
    out += detail::formatField(t.field);
  }
  return out;
}

int Storage::viewCount() const { return static_cast<int>(impl_->views.size()); }

std::string Storage::viewName(int index) const {
  if (index < 0 || index >= viewCount()) throw Error("no view number " + std::to_string(index));
  return impl_->views[index].field.name;
}

View Storage::view(std::string_view name) {
  StorageImpl& s = *impl_;
  int i = s.findView(name);
  if (i >= 0) {
    // Loads the view so that data is non-null before the View is built.
    s.topView(i);
    return View(impl_, s.views[i].data);
  }
  // Not in the storage: an empty view that lives in memory until the next commit.
  auto& temp = s.tempViews[std::string(name)];
  // The same name, ignoring ASCII case, returns the same in-memory view on later calls until the
  // next commit.
  if (!temp) temp = detail::makeEmptyView(&s, std::make_shared<const detail::Fields>(), 0);
  return View(impl_, temp);
}

View Storage::getAs(std::string_view description) {
  StorageImpl& s = *impl_;
  detail::Fields parsed = detail::parseFields(description);
  // A description such as "a[x:I],b[y:S]" names two views and is refused.
  if (parsed.size() != 1) throw Error("getAs needs one view: \"" + std::string(description) + "\"");
  const detail::Field& wanted = parsed[0];
  int i = s.findView(wanted.name);
  // A bare name with no brackets parses as a non-V field. It deletes any existing view and returns
  // an empty view that belongs to no entry of views.
  if (wanted.type != 'V') {  // "name" alone deletes the view
    if (i >= 0) {
      s.views.erase(s.views.begin() + i);
      s.structureChanged = true;
    }
    return View(impl_, detail::makeEmptyView(&s, std::make_shared<const detail::Fields>(), 0));
  }
  if (i < 0) {
    detail::TopView t;
    t.field = wanted;
    t.data = detail::makeEmptyView(&s, wanted.sub, 0);
    // Marked changed so the next commit writes the new view even if it gets no rows.
    t.data->changed = true;
    s.views.push_back(std::move(t));
    s.structureChanged = true;
    return View(impl_, s.views.back().data);
  }
  detail::ViewData& data = s.topView(i);
  detail::TopView& t = s.views[i];
  detail::Fields merged = detail::mergeSpelling(*t.field.sub, *wanted.sub);
  // Compared as formatted text, so a description that differs from the stored one only in name
  // case does not restructure.
  if (detail::formatFields(merged) != detail::formatFields(*t.field.sub)) {
    data.restructure(merged);
    // Adopts whatever field list restructure left in data.fields, keeping the top-level entry and
    // the view data in step.
    t.field.sub = data.fields;
    s.structureChanged = true;
  }
  return View(impl_, t.data);
}

bool Storage::commit() { return impl_->commit(); }

const std::string& Storage::commitFailure() const { return impl_->failure; }

std::string describeDamage(std::span<const uint8_t> bytes) { return detail::whyNoValidEnd(bytes); }

void Storage::verify() const { detail::usedRanges(*impl_); }

}  // namespace mkfile
