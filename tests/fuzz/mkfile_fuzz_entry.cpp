// The mkfile fuzz entry: open an input as a datafile, read all of it, change and commit it.
#include "mkfile_fuzz_entry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mkfile/memory_file.h"
#include "mkfile/mkfile.h"

namespace vistrel::fuzz {

namespace {

// Large legitimate views must not look like hangs: every input reads at most
// this many values in total, whatever it claims to hold.
constexpr uint64_t kValueBudget = 1'000'000;
constexpr uint64_t kRefusalCost = 16;
// Appended datafiles found from the end of one input.
constexpr int kMaxDatafiles = 8;
// The name of the property the edit adds; unlikely to clash with a mutated one.
constexpr const char* kExtra = "fuzz_extra_7f";
// A view without properties whose rows take no bytes at all: many more rows
// than the datafile has bits, which a reader must still accept.
constexpr const char* kRowsView = "fuzz_rows_7f";
constexpr int kManyRows = 1'000'000;

volatile uint64_t sink;

[[noreturn]] void violated(const std::string& what) { throw Violation(what); }

// Runs one read; a refusal as mkfile::Error is an accepted answer to damage.
template <typename F>
void tolerate(F&& read) {
  try {
    read();
  } catch (const mkfile::Error&) {
  }
}

// Reads every byte, so that the sanitizers see a view that points outside its buffer.
void touch(std::string_view bytes) {
  uint64_t sum = 0;
  for (unsigned char c : bytes) sum += c;
  sink = sink + sum;
}

class Walker {
 public:
  explicit Walker(uint64_t& budget) : budget_(budget) {}

  // file: the bytes the storage was opened on, for checking value locations.
  void storage(mkfile::Storage& s, std::string_view file) {
    file_ = file;
    base_ = s.baseOffset();
    if (s.hasDatafile() && (base_ < 0 || base_ >= static_cast<int64_t>(file.size())))
      violated("a located datafile starts outside the file");
    if (s.hasDatafile() && s.length() != static_cast<int64_t>(file.size()) - base_)
      violated("a datafile's length does not reach the end point");
    tolerate([&] { s.verify(); });
    touch(s.description());
    for (int i = 0; i < s.viewCount(); ++i) {
      tolerate([&] {
        mkfile::View v = s.view(s.viewName(i));
        touch(v.description());
        // First one value of every nested view, as a caller looking up one
        // item per row does: shared columns must not cost their size per row.
        sparse_ = true;
        view(v, 0);
        sparse_ = false;
        view(v, 0);
        search(v);
      });
    }
    // A view the storage does not have reads as empty.
    tolerate([&] { sink = sink + s.view("fuzz no such view").size(); });
  }

 private:
  void view(const mkfile::View& v, int depth) {
    auto props = v.properties();
    // Rows without properties hold nothing to read, however many a file claims.
    if (props.empty()) return;
    int rows = sparse_ && depth > 0 ? std::min(v.size(), 1) : v.size();
    for (int r = 0; r < rows; ++r) {
      for (const mkfile::Property& p : props) {
        if (budget_ == 0) return;
        --budget_;
        try {
          value(v, r, p, depth);
        } catch (const mkfile::Error&) {
          // A refusal unwinds the stack, far dearer than a read: a view of
          // damaged rows must not pass for a hang.
          budget_ -= std::min<uint64_t>(budget_, kRefusalCost);
        }
      }
    }
  }

  void value(const mkfile::View& v, int row, const mkfile::Property& p, int depth) {
    switch (p.type) {
      case 'I':
      case 'L':
        sink = sink + static_cast<uint64_t>(v.getLong(row, p.name)) + static_cast<uint32_t>(v.getInt(row, p.name));
        break;
      case 'F':
      case 'D': {
        double d = v.getDouble(row, p.name);
        float f = v.getFloat(row, p.name);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        uint32_t fbits;
        std::memcpy(&fbits, &f, sizeof fbits);
        sink = sink + bits + fbits;
        break;
      }
      case 'S':
      case 'B': {
        std::string_view bytes = v.getBytes(row, p.name);
        touch(bytes);
        touch(v.getString(row, p.name));
        checkLocation(bytes, v.location(row, p.name));
        break;
      }
      case 'V':
        view(v.getSubview(row, p.name), depth + 1);
        break;
      default:
        violated(std::string("a property of unknown type ") + p.type);
    }
  }

  // An unchanged value of a committed datafile lies exactly where location() says.
  void checkLocation(std::string_view bytes, const std::optional<mkfile::ValueLocation>& loc) {
    if (!loc) {
      if (!bytes.empty()) violated("a stored non-empty value has no location");
      return;
    }
    if (loc->size != bytes.size()) violated("a value's location has another size than the value");
    int64_t at = base_ + loc->position;
    if (loc->position < 0 || at + static_cast<int64_t>(loc->size) > static_cast<int64_t>(file_.size()))
      violated("a value's location lies outside the file");
    if (file_.substr(static_cast<size_t>(at), loc->size) != bytes)
      violated("a value's bytes differ from the file at its location");
  }

  // Find and select with a key taken from the first row.
  void search(const mkfile::View& v) {
    // Both scan every row: they share the budget like any other read.
    uint64_t cost = 2 * static_cast<uint64_t>(v.size());
    if (v.size() == 0 || cost > budget_) return;
    budget_ -= cost;
    for (const mkfile::Property& p : v.properties()) {
      mkfile::Row key;
      switch (p.type) {
        case 'I':
        case 'L':
          key.setLong(p.name, v.getLong(0, p.name));
          break;
        case 'F':
        case 'D':
          key.setDouble(p.name, v.getDouble(0, p.name));
          break;
        case 'S':
          key.setString(p.name, v.getString(0, p.name));
          break;
        case 'B':
          key.setBytes(p.name, v.getBytes(0, p.name));
          break;
        default:
          continue;
      }
      int found = v.find(key);
      // A NaN never equals itself; everything else matches its own row.
      if (found < 0 && p.type != 'F' && p.type != 'D') violated("find misses the row its key came from");
      sink = sink + static_cast<uint64_t>(found) + static_cast<uint64_t>(v.select(key).size());
      return;
    }
  }

  uint64_t& budget_;
  bool sparse_ = false;
  std::string_view file_;
  int64_t base_ = 0;
};

void readEveryDatafile(std::string_view input, uint64_t& budget) {
  // Every datafile found from the end, each ending where the previous one starts.
  size_t end = input.size();
  for (int n = 0; n < kMaxDatafiles; ++n) {
    std::string_view file = input.substr(0, end);
    int64_t base;
    try {
      mkfile::Storage s(std::make_unique<mkfile::MemoryFile>(std::string(file), /*writable=*/false));
      Walker(budget).storage(s, file);
      if (!s.hasDatafile()) return;
      base = s.baseOffset();
    } catch (const mkfile::Error&) {
      return;
    }
    if (base <= 0) return;
    end = static_cast<size_t>(base);
  }
}

void readWithTail(std::string_view input, uint64_t& budget) {
  // The end point anywhere in the file, as a caller hiding a tail would set it.
  if (input.size() < 2) return;
  size_t tail = (static_cast<uint8_t>(input[0]) | static_cast<uint8_t>(input[1]) << 8) % (input.size() + 1);
  if (tail == 0) return;
  std::string_view file = input.substr(0, input.size() - tail);
  tolerate([&] {
    mkfile::Storage s(std::make_unique<mkfile::MemoryFile>(std::string(file), /*writable=*/false));
    Walker(budget).storage(s, file);
  });
}

// ---- editing a writable copy ----

// What the edits promise the reopened file holds.
struct Expected {
  std::string view;
  int rows = 0;
  std::string property;  // set in row 0
  char type = 0;
  int64_t number = 0;
  std::string bytes;      // S (as read back), B
  int subRows = 0;        // V
  bool extra = false;     // kExtra holds 7 in the last row
  bool manyRows = false;  // kRowsView has kManyRows rows
};

const std::string& longBytes() {
  // Long enough to become a memo in a view of many rows.
  static const std::string bytes = [] {
    std::string b;
    for (int i = 0; i < 300; ++i) b.push_back(static_cast<char>(i * 7));
    return b;
  }();
  return bytes;
}

// Sets row 0 of the property to a value of its type and records it.
void setFirst(mkfile::View& v, const mkfile::Property& p, Expected& e) {
  e.property = p.name;
  e.type = p.type;
  switch (p.type) {
    case 'I':
      v.setInt(0, p.name, 123456);
      e.number = 123456;
      break;
    case 'L':
      v.setLong(0, p.name, int64_t(1) << 40);
      e.number = int64_t(1) << 40;
      break;
    case 'F':
      v.setFloat(0, p.name, 1.5f);
      break;
    case 'D':
      v.setDouble(0, p.name, 2.25);
      break;
    case 'S':
      v.setString(0, p.name, "fuzz");
      e.bytes = "fuzz";
      break;
    case 'B':
      v.setBytes(0, p.name, longBytes());
      e.bytes = longBytes();
      break;
    case 'V': {
      mkfile::View sub = v.getSubview(0, p.name);
      sub.add(mkfile::Row());
      e.subRows = sub.size();
      break;
    }
  }
}

void checkExpected(mkfile::Storage& s, const Expected& e) {
  if (e.manyRows && s.view(kRowsView).size() != kManyRows) violated("a view of rows without bytes lost its rows");
  mkfile::View v = s.view(e.view);
  if (v.size() != e.rows)
    violated("a committed view has " + std::to_string(v.size()) + " rows instead of " + std::to_string(e.rows));
  if (e.extra && v.getLong(e.rows - 1, kExtra) != 7) violated("a property added by getAs lost its value");
  if (e.property.empty() && e.type == 0) return;
  bool same = true;
  switch (e.type) {
    case 'I':
    case 'L':
      same = v.getLong(0, e.property) == e.number;
      break;
    case 'F':
    case 'D':
      same = v.getDouble(0, e.property) == (e.type == 'F' ? 1.5 : 2.25);
      break;
    case 'S':
      same = v.getString(0, e.property) == e.bytes;
      break;
    case 'B':
      same = v.getBytes(0, e.property) == e.bytes;
      break;
    case 'V':
      same = v.getSubview(0, e.property).size() == e.subRows;
      break;
  }
  if (!same) violated(std::string("a committed value of type ") + e.type + " reads back differently");
}

// A successful commit must leave a file that reopens, verifies and holds the
// edits, unless the datafile was damaged before (untouched damage stays).
void checkReopens(const std::string& content, const Expected& e, bool wasSound, uint64_t& budget) {
  try {
    mkfile::Storage again(std::make_unique<mkfile::MemoryFile>(content, /*writable=*/false));
    if (!again.hasDatafile()) violated("a committed file has no datafile");
    again.verify();
    checkExpected(again, e);
    Walker(budget).storage(again, content);
  } catch (const mkfile::Error& error) {
    if (wasSound) violated(std::string("a committed file does not reopen: ") + error.what());
  }
}

void editAndCommit(std::string_view input, uint64_t& budget) {
  auto owned = std::make_unique<mkfile::MemoryFile>(std::string(input), /*writable=*/true);
  mkfile::MemoryFile& file = *owned;
  std::optional<mkfile::Storage> s;
  try {
    s.emplace(std::move(owned));
  } catch (const mkfile::Error&) {
    return;
  }
  bool wasSound = true;
  try {
    s->verify();
  } catch (const mkfile::Error&) {
    wasSound = false;
  }

  Expected e;
  try {
    // First commit: a changed value and an added row (or a new view).
    if (s->viewCount() == 0) {
      e.view = "fuzz";
      mkfile::View v = s->getAs("fuzz[n:I,text:S]");
      v.add(mkfile::Row().setInt("n", 5).setString("text", "added"));
      e.rows = 1;
      e.property = "n";
      e.type = 'I';
      e.number = 5;
    } else {
      e.view = s->viewName(0);
      mkfile::View v = s->view(e.view);
      auto props = v.properties();
      if (v.size() > 0 && !props.empty()) setFirst(v, props[0], e);
      mkfile::Row row;
      for (const auto& p : props) {
        if (p.type == 'I' || p.type == 'L')
          row.setLong(p.name, -77);
        else if (p.type == 'S')
          row.setString(p.name, "row");
        else
          continue;
        break;
      }
      v.add(row);
      e.rows = v.size();
    }
    s->getAs(std::string(kRowsView) + "[]").setSize(kManyRows);
    e.manyRows = true;
    if (!s->commit()) violated("a commit to a writable memory file failed");
  } catch (const mkfile::Error&) {
    return;
  }
  checkReopens(file.content(), e, wasSound, budget);

  // Second commit: a new property by restructuring, and a removed row, so that
  // the space the first commit freed is reused.
  try {
    mkfile::View v = s->view(e.view);
    v = s->getAs(e.view + "[" + v.description() + "," + kExtra + ":I]");
    v.setInt(v.size() - 1, kExtra, 7);
    e.extra = true;
    if (v.size() >= 3) {
      v.removeRows(1);
      --e.rows;
    }
    if (!s->commit()) violated("a second commit to a writable memory file failed");
  } catch (const mkfile::Error&) {
    return;
  }
  checkReopens(file.content(), e, wasSound, budget);
}

}  // namespace

void runMkfileInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  uint64_t budget = kValueBudget;
  readEveryDatafile(input, budget);
  readWithTail(input, budget);
  editAndCommit(input, budget);
}

}  // namespace vistrel::fuzz
