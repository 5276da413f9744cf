// View and Row: reading, changing, finding and selecting the rows of a view.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec.h"
#include "internal.h"

namespace mkfile {

using detail::Column;
using detail::isText;
using detail::ViewData;

// ---- Row ----

Row& Row::set(std::string_view name, char type, int64_t integer, std::string_view bytes) {
  // Cells are appended without removing duplicates. insert applies them in order, so a later cell
  // for the same property wins, while find and select require every cell to match.
  cells_.push_back(Cell{std::string(name), type, integer, std::string(bytes)});
  return *this;
}
Row& Row::setInt(std::string_view n, int32_t v) { return set(n, 'I', v, {}); }
Row& Row::setLong(std::string_view n, int64_t v) { return set(n, 'L', v, {}); }
// Float bits go through int32_t and are sign-extended into the int64 slot; realValue casts them
// back to 32 bits.
Row& Row::setFloat(std::string_view n, float v) { return set(n, 'F', std::bit_cast<int32_t>(v), {}); }
Row& Row::setDouble(std::string_view n, double v) { return set(n, 'D', std::bit_cast<int64_t>(v), {}); }
Row& Row::setString(std::string_view n, std::string_view v) { return set(n, 'S', 0, v); }
Row& Row::setBytes(std::string_view n, std::string_view v) { return set(n, 'B', 0, v); }

// ---- comparisons ----

namespace {

// Cuts a value at its first zero byte, or keeps it whole when it has none.
std::string_view untilZero(std::string_view s) {
  size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace

// Compares ASCII case-insensitively up to each value's first zero byte, with a shorter prefix
// first. For example, "abc" against "ABD" gives -1, and "ab" against "AB\0x" gives 0.
int compareStrings(std::string_view a, std::string_view b) {
  a = untilZero(a);
  b = untilZero(b);
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareBytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);  // unsigned bytes, a prefix first; safe for empty values
  // Reduces compare's sign to exactly -1, 0 or 1.
  return (c > 0) - (c < 0);
}

// ---- typed access ----

namespace {

bool isInteger(char t) { return t == 'I' || t == 'L'; }
bool isReal(char t) { return t == 'F' || t == 'D'; }

void requireKind(const detail::Field& f, bool ok, const char* wanted) {
  if (!ok) throw Error("property '" + f.name + "' is of type " + f.type + ", not " + wanted);
}

// F values keep their bits in the low 32 bits of the stored number.
double realValue(char type, int64_t bits) {
  return type == 'F' ? std::bit_cast<float>(static_cast<int32_t>(bits)) : std::bit_cast<double>(bits);
}

// Stored text carries one terminating zero unless empty. For example, "hi" becomes "hi\0", "a\0b"
// becomes "a\0", and "" stays "".
std::string storedString(std::string_view text) {
  std::string s(untilZero(text));
  if (!s.empty()) s.push_back('\0');
  return s;
}

// One cell of a key row, resolved against a view.
struct KeyCell {
  const Row::Cell* cell;
  const detail::Field* field;  // null: the view lacks the property
  Column* column;
  double real = 0;
};

// Each key cell's kind (integer, real or text) must match its property's kind, or Error is thrown.
// A property the view lacks is allowed, and its column stays null.
std::vector<KeyCell> resolveKey(ViewData& v, const Row& key) {
  std::vector<KeyCell> cells;
  for (const auto& cell : key.cells()) {
    auto found = v.find(cell.name);
    KeyCell k{&cell, found.field, found.column};
    if (found.field) {
      bool ok = isInteger(cell.type) ? isInteger(found.field->type)
                : isReal(cell.type)  ? isReal(found.field->type)
                                     : isText(found.field->type);
      requireKind(*found.field, ok, "comparable with the key");
    }
    if (isReal(cell.type)) k.real = realValue(cell.type, cell.integer);
    cells.push_back(k);
  }
  return cells;
}

// Compares a row's value with a key cell under the key's type.
int compareCell(ViewData& v, const KeyCell& k, uint32_t row, const Row::Cell& bound) {
  // The bound is passed apart from k.cell so selectRange can compare the same cell against both
  // its low and its high value. A missing column compares as 0, 0.0 or an empty value.
  char type = k.cell->type;
  if (isInteger(type)) {
    int64_t value = k.column ? v.number(*k.column, row) : 0;
    return value < bound.integer ? -1 : value > bound.integer ? 1 : 0;
  }
  if (isReal(type)) {
    // F and D mix freely: both sides are widened to double before comparing.
    double value = k.column ? realValue(k.field->type, v.number(*k.column, row)) : 0.0;
    double key = realValue(type, bound.integer);
    return value < key ? -1 : value > key ? 1 : 0;
  }
  std::string_view value = k.column ? v.item(*k.column, row) : std::string_view{};
  // An S key compares as text, case-insensitively and up to a zero; any other text key compares
  // raw bytes.
  if (type == 'S') return compareStrings(value, bound.bytes);
  return compareBytes(value, bound.bytes);
}

bool matches(ViewData& v, const std::vector<KeyCell>& key, uint32_t row) {
  for (const KeyCell& k : key)
    if (compareCell(v, k, row, *k.cell) != 0) return false;
  return true;
}

}  // namespace

// A default View owns a fresh, empty StorageImpl, so it is tied to no file.
View::View()
    : store_(std::make_shared<detail::StorageImpl>()),
      data_(detail::makeEmptyView(store_.get(), std::make_shared<const detail::Fields>(), 0)) {}

View::View(std::shared_ptr<detail::StorageImpl> store, std::shared_ptr<ViewData> data,
           std::shared_ptr<const std::vector<uint32_t>> rows)
    : store_(std::move(store)), data_(std::move(data)), rows_(std::move(rows)) {}

// A selection's size is its own row list; otherwise it is the view's row count.
int View::size() const { return static_cast<int>(rows_ ? rows_->size() : data_->rows); }

int View::underlyingRow(int row) const {
  if (row < 0 || row >= size()) throw Error("row " + std::to_string(row) + " is out of range");
  // Checks row against this View's size, then maps a selection index to the view's own row.
  return rows_ ? static_cast<int>((*rows_)[row]) : row;
}

int View::sourceIndex(int row) const { return underlyingRow(row); }

void View::requireWholeView(const char* operation) const {
  if (rows_) throw Error(std::string("cannot ") + operation + " rows of a selection");
}

namespace {
// Converts subviews recursively, so nested properties appear in subProperties.
Property toProperty(const detail::Field& f) {
  Property p{f.name, f.type, {}};
  if (f.type == 'V')
    for (const auto& s : *f.sub) p.subProperties.push_back(toProperty(s));
  return p;
}
}  // namespace

std::vector<Property> View::properties() const {
  std::vector<Property> out;
  for (const auto& f : *data_->fields) out.push_back(toProperty(f));
  for (const auto& f : data_->tempFields) out.push_back(toProperty(f));
  return out;
}

int View::propertyIndex(std::string_view name) const {
  int i = detail::findField(*data_->fields, name);
  if (i >= 0) return i;
  i = detail::findField(data_->tempFields, name);
  // Memory-only properties are numbered after the persistent ones. For example, with 3 persistent
  // fields, the second temporary one gets index 4.
  return i < 0 ? -1 : i + static_cast<int>(data_->fields->size());
}

std::string View::description() const { return detail::formatFields(*data_->fields); }

int64_t View::getLong(int row, std::string_view property) const {
  uint32_t r = underlyingRow(row);
  auto found = data_->find(property);
  // Reading a property the view lacks gives 0 instead of an error, but a property of another kind
  // throws.
  if (!found.column) return 0;
  requireKind(*found.field, isInteger(found.field->type), "an integer");
  return data_->number(*found.column, r);
}

// A 64-bit value is narrowed to its low 32 bits.
int32_t View::getInt(int row, std::string_view property) const { return static_cast<int32_t>(getLong(row, property)); }

double View::getDouble(int row, std::string_view property) const {
  uint32_t r = underlyingRow(row);
  auto found = data_->find(property);
  if (!found.column) return 0;
  requireKind(*found.field, isReal(found.field->type), "a floating-point number");
  return realValue(found.field->type, data_->number(*found.column, r));
}

float View::getFloat(int row, std::string_view property) const { return static_cast<float>(getDouble(row, property)); }

std::string_view View::getBytes(int row, std::string_view property) const {
  uint32_t r = underlyingRow(row);
  auto found = data_->find(property);
  if (!found.column) return {};
  requireKind(*found.field, isText(found.field->type), "text or bytes");
  return data_->item(*found.column, r);
}

std::string_view View::getString(int row, std::string_view property) const {
  // Drops the stored terminating zero and anything after a zero byte.
  return untilZero(getBytes(row, property));
}

View View::getSubview(int row, std::string_view property) const {
  uint32_t r = underlyingRow(row);
  auto found = data_->find(property);
  // A missing property gives an empty, detached View.
  if (!found.column) return View();
  requireKind(*found.field, found.field->type == 'V', "a subview");
  return View(store_, data_->subview(*found.column, *found.field, r));
}

std::optional<ValueLocation> View::location(int row, std::string_view property) const {
  uint32_t r = underlyingRow(row);
  auto found = data_->find(property);
  // Only text and byte columns have a location; missing or other properties give nullopt.
  if (!found.column || !isText(found.field->type)) return std::nullopt;
  return data_->location(*found.column, r);
}

namespace {
// The column a setter writes to, added in memory when the view lacks it.
Column& columnForSet(ViewData& v, std::string_view property, char type, bool (*accepts)(char)) {
  // A missing property is added as a memory-only column of the setter's own type. An existing one
  // must be of an accepted kind, so setInt on a D property throws.
  auto found = v.find(property);
  if (!found.column) return v.addTempColumn(property, type);
  requireKind(*found.field, accepts(found.field->type), std::string(1, type).c_str());
  return *found.column;
}
}  // namespace

void View::setLong(int row, std::string_view property, int64_t value) {
  uint32_t r = underlyingRow(row);
  Column& c = columnForSet(*data_, property, 'L', isInteger);
  data_->setNumber(c, r, c.type == 'I' ? static_cast<int32_t>(value) : value);
}

void View::setInt(int row, std::string_view property, int32_t value) {
  uint32_t r = underlyingRow(row);
  Column& c = columnForSet(*data_, property, 'I', isInteger);
  data_->setNumber(c, r, value);
}

void View::setDouble(int row, std::string_view property, double value) {
  uint32_t r = underlyingRow(row);
  Column& c = columnForSet(*data_, property, 'D', isReal);
  // F columns get the float's bits sign-extended from int32, matching what realValue expects. D
  // columns get the full double bits.
  int64_t bits = c.type == 'F' ? std::bit_cast<int32_t>(static_cast<float>(value)) : std::bit_cast<int64_t>(value);
  data_->setNumber(c, r, bits);
}

void View::setFloat(int row, std::string_view property, float value) {
  uint32_t r = underlyingRow(row);
  Column& c = columnForSet(*data_, property, 'F', isReal);
  // A float written to a D column is widened to double first, so reading it back gives the same
  // value.
  int64_t bits = c.type == 'F' ? std::bit_cast<int32_t>(value) : std::bit_cast<int64_t>(static_cast<double>(value));
  data_->setNumber(c, r, bits);
}

void View::setString(int row, std::string_view property, std::string_view value) {
  uint32_t r = underlyingRow(row);
  Column& c = columnForSet(*data_, property, 'S', isText);
  // Text is cut at its first zero and given one terminator, unlike setBytes.
  data_->setItem(c, r, storedString(value));
}

void View::setBytes(int row, std::string_view property, std::string_view value) {
  adoptBytes(row, property, std::string(value));
}

// The value is moved into the column as given, without the terminating zero setString adds.
void View::adoptBytes(int row, std::string_view property, std::string value) {
  uint32_t r = underlyingRow(row);
  Column& c = columnForSet(*data_, property, 'B', isText);
  data_->setItem(c, r, std::move(value));
}

void View::insertRows(int position, int count) {
  requireWholeView("insert");
  // Only negative arguments are checked here; a position past the end is left to
  // ViewData::insertRows.
  if (position < 0 || count < 0) throw Error("cannot insert a negative number of rows");
  data_->insertRows(static_cast<uint32_t>(position), static_cast<uint32_t>(count));
}

// Inserts an empty row, then sets its cells in order. requireWholeView in insertRows ensures
// position is also the underlying row.
void View::insert(int position, const Row& values) {
  insertRows(position, 1);
  for (const auto& cell : values.cells()) {
    switch (cell.type) {
      case 'I':
        setInt(position, cell.name, static_cast<int32_t>(cell.integer));
        break;
      case 'L':
        setLong(position, cell.name, cell.integer);
        break;
      case 'F':
        setFloat(position, cell.name, std::bit_cast<float>(static_cast<int32_t>(cell.integer)));
        break;
      case 'D':
        setDouble(position, cell.name, std::bit_cast<double>(cell.integer));
        break;
      case 'S':
        setString(position, cell.name, cell.bytes);
        break;
      default:
        // Any type other than I, L, F, D and S is stored as bytes.
        setBytes(position, cell.name, cell.bytes);
        break;
    }
  }
}

// Appends at the current end and returns the new row's index.
int View::add(const Row& values) {
  int position = size();
  insert(position, values);
  return position;
}

void View::removeRows(int position, int count) {
  requireWholeView("remove");
  if (position < 0 || count < 0) throw Error("cannot remove a negative number of rows");
  data_->removeRows(static_cast<uint32_t>(position), static_cast<uint32_t>(count));
}

void View::setSize(int rows) {
  requireWholeView("resize");
  if (rows < 0) throw Error("a view cannot have a negative size");
  // Grows by inserting empty rows at the end, or shrinks by removing rows from the end; an equal
  // size removes zero rows.
  if (rows > size())
    insertRows(size(), rows - size());
  else
    removeRows(rows, size() - rows);
}

int View::find(const Row& key, int start) const {
  auto cells = resolveKey(*data_, key);
  // A negative start counts as 0. The result is an index within this View, a selection's position
  // rather than its underlying row, or -1 when no row matches.
  for (int i = std::max(start, 0); i < size(); ++i)
    if (matches(*data_, cells, rows_ ? (*rows_)[i] : i)) return i;
  return -1;
}

View View::select(const Row& key) const {
  auto cells = resolveKey(*data_, key);
  auto picked = std::make_shared<std::vector<uint32_t>>();
  for (int i = 0; i < size(); ++i) {
    uint32_t r = rows_ ? (*rows_)[i] : i;
    if (matches(*data_, cells, r)) picked->push_back(r);
  }
  // The selection holds underlying row numbers and shares data_, so reads and sets reach the same
  // view while inserts and removes on it throw.
  return View(store_, data_, std::move(picked));
}

// keep receives this View's index; the underlying row is what gets stored.
View View::filter(const std::function<bool(int row)>& keep) const {
  auto picked = std::make_shared<std::vector<uint32_t>>();
  for (int i = 0; i < size(); ++i)
    if (keep(i)) picked->push_back(rows_ ? (*rows_)[i] : i);
  return View(store_, data_, std::move(picked));
}

// Every low cell needs a high cell of the same name (ignoring case) and type. High cells with no
// low counterpart are ignored.
View View::selectRange(const Row& low, const Row& high) const {
  auto lows = resolveKey(*data_, low);
  std::vector<const Row::Cell*> highs;
  for (const auto& k : lows) {
    auto it = std::find_if(high.cells().begin(), high.cells().end(),
                           [&](const Row::Cell& c) { return detail::equalsNoCase(c.name, k.cell->name); });
    if (it == high.cells().end() || it->type != k.cell->type)
      throw Error("selectRange needs a high value of the same type for '" + k.cell->name + "'");
    highs.push_back(&*it);
  }
  auto picked = std::make_shared<std::vector<uint32_t>>();
  for (int i = 0; i < size(); ++i) {
    uint32_t r = rows_ ? (*rows_)[i] : i;
    bool inside = true;
    for (size_t k = 0; k < lows.size() && inside; ++k)
      inside = compareCell(*data_, lows[k], r, *lows[k].cell) >= 0 && compareCell(*data_, lows[k], r, *highs[k]) <= 0;
    if (inside) picked->push_back(r);
  }
  return View(store_, data_, std::move(picked));
}

}  // namespace mkfile
