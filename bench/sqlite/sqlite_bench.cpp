// The datafile library, and the script calls pages use on it, beside SQLite
// on the same work: opening a 50 MB file to read one row; finding one row
// among 100,000 by an integer and by a text; a select of 10,000 rows;
// inserting 100,000 rows and committing them; committing a one-row change in
// a 200 MB file; updating and deleting a row found by a where clause.
//
// Each case runs on mkfile's own interface ("mkfile"), through the dispatcher
// as a page posts it ("script_call", which adds parsing the request and, for
// a query, writing the JSON answer), and on SQLite with prepared statements,
// without an index ("sqlite") and with one on every column the where clauses
// name ("sqlite_index") where an index applies. SQLite keeps its defaults (a
// rollback journal, synchronous=FULL, a 2 MB page cache) unless a case names
// its journal and sync mode.
//
// Finds, updates and deletes look for rows from the middle of the table on,
// the average cost of a scan. Updates and deletes are left uncommitted (an
// open transaction for SQLite), so they tell what the where clause costs;
// commits have their own cases.
//
// The files are made once per process, when a case first needs them, in
// $VISTREL_BENCH_DIR, or else in a fresh folder under the temporary folder,
// and removed at exit.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/datacenter.h"
#include "common/bench_folder.h"
#include "common/run_benchmarks.h"
#include "mkfile/file_strategy.h"
#include "mkfile/mkfile.h"
#include "script/request.h"
#include "script/row_calls.h"
#include "support/scripted_user_interface.h"
#include "text/codepage.h"

namespace {

namespace fs = std::filesystem;
namespace answer = vistrel::script::answer;
using mkfile::Mode;
using mkfile::Row;
using mkfile::Storage;
using mkfile::View;

constexpr int kItems = 100000;
constexpr int kGroups = 10;  // a select of one group matches kItems / kGroups rows
constexpr int kSmallItems = 1000;
constexpr int kMiddle = kItems / 2;
constexpr int kChangedRows = 1000;  // rows updated or deleted per run
constexpr uint32_t kMiB = 1 << 20;
constexpr char kItemsLayout[] = "items[id:I,name:S,value:I,grp:I]";
constexpr char kItemsTable[] = "CREATE TABLE items(id INTEGER, name TEXT, value INTEGER, grp INTEGER)";
constexpr char kItemsIndexes[] =
    "CREATE INDEX items_id ON items(id); CREATE INDEX items_name ON items(name); CREATE INDEX items_grp ON items(grp)";

std::string itemName(int id) { return "item" + std::to_string(id); }

BenchFolder& workspace() {
  static BenchFolder folder("sqlite-bench");
  return folder;
}

// ---- SQLite ----

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int i, int64_t value) {
    sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  Statement& bind(int i, const std::string& value) {
    sqlite3_bind_text(stmt_, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bindBlob(int i, const std::string& value) {
    sqlite3_bind_blob(stmt_, i, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    return *this;
  }
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    return rc == SQLITE_ROW;
  }
  // Runs a statement that answers no rows and makes it ready to run again.
  void run() {
    step();
    reset();
  }
  void reset() { sqlite3_reset(stmt_); }
  int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string_view text(int column) const {
    auto bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return {bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  explicit Database(const std::string& path, bool writable = true) {
    int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string why = sqlite3_errmsg(db_);
      sqlite3_close(db_);
      throw std::runtime_error(path + ": " + why);
    }
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string why = error ? error : "unknown error";
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + why);
    }
  }
  Statement prepare(const std::string& sql) { return Statement(db_, sql); }

 private:
  sqlite3* db_ = nullptr;
};

// ---- the rows and the files ----

int32_t itemValue(int id) { return static_cast<int32_t>((static_cast<uint32_t>(id) * 2654435761u) % 1'000'000'000u); }

void addItems(View& v, int rows) {
  for (int i = 0; i < rows; ++i)
    v.add(
        Row().setInt("id", i).setString("name", itemName(i)).setInt("value", itemValue(i)).setInt("grp", i % kGroups));
}

void addItems(Database& db, int rows) {
  Statement insert = db.prepare("INSERT INTO items VALUES(?1, ?2, ?3, ?4)");
  for (int i = 0; i < rows; ++i)
    insert.bind(1, i).bind(2, itemName(i)).bind(3, itemValue(i)).bind(4, i % kGroups).run();
}

// box_files holds one value of firstSize bytes then `more` values of 1 MiB;
// smallItems rows of items come with it, in both formats.
struct BoxFiles {
  std::string mk, db;
};

BoxFiles buildBoxFiles(const std::string& name, uint32_t firstSize, int more, int smallItems) {
  BoxFiles files{workspace().path((name + ".mk").c_str()), workspace().path((name + ".db").c_str())};
  Storage s = Storage::open(files.mk, Mode::ReadWrite);
  View box = s.getAs("box_files[id:I,filename:S,data:B]");
  View items = s.getAs(kItemsLayout);
  Database db(files.db);
  db.exec("CREATE TABLE box_files(id INTEGER, filename TEXT, data BLOB)");
  db.exec(kItemsTable);
  db.exec("BEGIN");
  Statement insert = db.prepare("INSERT INTO box_files VALUES(?1, ?2, ?3)");
  std::mt19937_64 rng(11);
  for (int i = 0; i <= more; ++i) {
    std::string bytes = randomBytes(rng, i == 0 ? firstSize : kMiB);
    std::string filename = "file" + std::to_string(i) + ".bin";
    box.add(Row().setInt("id", i).setString("filename", filename).setBytes("data", bytes));
    insert.bind(1, i).bind(2, filename).bindBlob(3, bytes).run();
  }
  addItems(items, smallItems);
  addItems(db, smallItems);
  db.exec("COMMIT");
  if (!s.commit()) throw std::runtime_error("cannot write " + files.mk);
  return files;
}

const BoxFiles& boxFiles50() {
  static const BoxFiles files = buildBoxFiles("box50", 10 * kMiB, 40, 0);
  return files;
}

const BoxFiles& boxFiles200() {
  static const BoxFiles files = buildBoxFiles("box200", kMiB, 199, kSmallItems);
  return files;
}

const std::string& itemsMk() {
  static const std::string path = [] {
    std::string p = workspace().path("items.mk");
    Storage s = Storage::open(p, Mode::ReadWrite);
    View v = s.getAs(kItemsLayout);
    addItems(v, kItems);
    if (!s.commit()) throw std::runtime_error("cannot write " + p);
    return p;
  }();
  return path;
}

std::string buildItemsDb(const char* name, bool indexed) {
  std::string path = workspace().path(name);
  Database db(path);
  db.exec(kItemsTable);
  db.exec("BEGIN");
  addItems(db, kItems);
  db.exec("COMMIT");
  if (indexed) db.exec(kItemsIndexes);
  return path;
}

const std::string& itemsDb(bool indexed) {
  static const std::string plain = buildItemsDb("items.db", false);
  static const std::string withIndexes = buildItemsDb("items-indexed.db", true);
  return indexed ? withIndexes : plain;
}

template <typename Work>
double secondsOf(Work&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The script calls on a datafile registered under "bench", as a page makes them.
class ScriptCalls {
 public:
  explicit ScriptCalls(const std::string& path) : center_(ui_, vistrel::text::CodePage::utf8()) {
    center_.databases().openDatabase(path, "bench", vistrel::store::OpenMode::ReadWrite);
  }
  std::string post(const std::string& body) { return center_.processPostedData(body); }

 private:
  vistrel::testing::ScriptedUserInterface ui_;
  vistrel::app::DataCenter center_;
};

enum class Engine { Mkfile, Script, Sqlite, SqliteIndex };

const char* engineName(Engine e) {
  switch (e) {
    case Engine::Mkfile:
      return "mkfile";
    case Engine::Script:
      return "script_call";
    case Engine::Sqlite:
      return "sqlite";
    case Engine::SqliteIndex:
      return "sqlite_index";
  }
  return "";
}

bool indexed(Engine e) { return e == Engine::SqliteIndex; }

// ---- opening a 50 MB file and reading one row ----

void openAndReadRow(benchmark::State& state, Engine engine) {
  const BoxFiles& files = boxFiles50();
  for (auto _ : state) {
    std::string filename;
    if (engine == Engine::Mkfile) {
      Storage s = Storage::open(files.mk, Mode::ReadOnly);
      View v = s.view("box_files");
      benchmark::DoNotOptimize(v.getInt(0, "id"));
      filename = v.getString(0, "filename");
    } else {
      Database db(files.db, false);
      Statement first = db.prepare("SELECT id, filename FROM box_files WHERE rowid = 1");
      first.step();
      benchmark::DoNotOptimize(first.integer(0));
      filename = first.text(1);
    }
    if (filename != "file0.bin") state.SkipWithError("row 0 reads wrong");
  }
}

// ---- finding one row, and a select ----

struct Lookup {
  const char* name;
  const char* column;
  bool text;          // compare the column with a text rather than an integer
  bool all;           // every matching row, rather than the first one
  int expectedCount;  // the rows answered
};

constexpr Lookup kLookups[] = {
    {"find_int", "id", false, false, 1},
    {"find_string", "name", true, false, 1},
    {"select_10k", "grp", false, true, kItems / kGroups},
};

// Every row read answers its id and name, as a page's "select id,name".
struct Answer {
  int rows = 0;
  int64_t idSum = 0;
  size_t nameBytes = 0;
  void add(int64_t id, std::string_view name) {
    ++rows;
    idSum += id;
    nameBytes += name.size();
  }
};

// The rows of a query's JSON answer: one "id" member each.
int rowsIn(std::string_view json) {
  int rows = 0;
  for (size_t at = json.find("\"id\""); at != std::string_view::npos; at = json.find("\"id\"", at + 1)) ++rows;
  return rows;
}

int lookupKey(const Lookup& l, int i) { return l.all ? i % kGroups : kMiddle + i % kChangedRows; }

void lookup(benchmark::State& state, Lookup l, Engine engine) {
  int i = 0;
  auto check = [&](int rows) {
    if (rows != l.expectedCount) state.SkipWithError("wrong number of rows");
  };
  if (engine == Engine::Mkfile) {
    Storage s = Storage::open(itemsMk(), Mode::ReadOnly);
    View v = s.view("items");
    for (auto _ : state) {
      int key = lookupKey(l, i++);
      Row where = l.text ? Row().setString(l.column, itemName(key)) : Row().setInt(l.column, key);
      Answer a;
      if (l.all) {
        View rows = v.select(where);
        for (int r = 0; r < rows.size(); ++r) a.add(rows.getInt(r, "id"), rows.getString(r, "name"));
      } else if (int r = v.find(where); r >= 0) {
        a.add(v.getInt(r, "id"), v.getString(r, "name"));
      }
      benchmark::DoNotOptimize(a);
      check(a.rows);
    }
  } else if (engine == Engine::Script) {
    ScriptCalls calls(itemsMk());
    for (auto _ : state) {
      int key = lookupKey(l, i++);
      std::string value = l.text ? itemName(key) : std::to_string(key);
      std::string reply = calls.post(R"({"function":"sql_query","querystr":"select id,name from bench.items where )" +
                                     std::string(l.column) + "=" + value + "\"}");
      check(rowsIn(reply));
    }
  } else {
    Database db(itemsDb(indexed(engine)), false);
    Statement query =
        db.prepare(std::string("SELECT id, name FROM items WHERE ") + l.column + " = ?1" + (l.all ? "" : " LIMIT 1"));
    for (auto _ : state) {
      int key = lookupKey(l, i++);
      if (l.text)
        query.bind(1, itemName(key));
      else
        query.bind(1, key);
      Answer a;
      while (query.step()) a.add(query.integer(0), query.text(1));
      query.reset();
      benchmark::DoNotOptimize(a);
      check(a.rows);
    }
  }
}

// ---- inserting 100,000 rows and committing them ----

void insertAndCommit(benchmark::State& state, Engine engine) {
  std::string path = workspace().path(engine == Engine::Mkfile || engine == Engine::Script ? "new.mk" : "new.db");
  for (auto _ : state) {
    fs::remove(path);
    double seconds = 0;
    if (engine == Engine::Mkfile) {
      seconds = secondsOf([&] {
        Storage s = Storage::open(path, Mode::ReadWrite);
        View v = s.getAs(kItemsLayout);
        addItems(v, kItems);
        if (!s.commit()) state.SkipWithError("commit failed");
      });
    } else if (engine == Engine::Script) {
      {
        Storage s = Storage::open(path, Mode::ReadWrite);
        s.getAs(kItemsLayout);
        s.commit();
      }
      ScriptCalls calls(path);
      std::vector<std::string> bodies;
      bodies.reserve(kItems);
      for (int id = 0; id < kItems; ++id)
        bodies.push_back(R"({"function":"sql_insert","from":"bench.items","pos":"end","id":)" + std::to_string(id) +
                         R"(,"name":")" + itemName(id) + R"(","value":)" + std::to_string(itemValue(id)) +
                         R"(,"grp":)" + std::to_string(id % kGroups) + "}");
      seconds = secondsOf([&] {
        for (std::string& body : bodies) calls.post(std::move(body));
        if (calls.post(R"({"function":"data_saveDB","dbnamespace":"bench"})") != answer::kOk)
          state.SkipWithError("save failed");
      });
    } else {
      seconds = secondsOf([&] {
        Database db(path);
        db.exec(kItemsTable);
        if (indexed(engine)) db.exec(kItemsIndexes);
        db.exec("BEGIN");
        addItems(db, kItems);
        db.exec("COMMIT");
      });
    }
    state.SetIterationTime(seconds);
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

// ---- committing one changed row of a 200 MB file ----

struct CommitWay {
  const char* name;
  bool synced;
  const char* journal;  // SQLite's journal mode; none for mkfile
};

constexpr CommitWay kCommitWays[] = {
    {"mkfile/synced", true, nullptr},
    {"mkfile/unsynced", false, nullptr},
    {"sqlite_rollback_journal/synced", true, "DELETE"},
    {"sqlite_rollback_journal/unsynced", false, "DELETE"},
    {"sqlite_wal/synced", true, "WAL"},
    {"sqlite_wal/unsynced", false, "WAL"},
};

void commitOneRow(benchmark::State& state, CommitWay way) {
  const BoxFiles& files = boxFiles200();
  constexpr int row = kSmallItems / 2;
  if (!way.journal) {
    Storage s = way.synced ? Storage::open(files.mk, Mode::ReadWrite)
                           : Storage(mkfile::withoutSync(mkfile::openFile(files.mk, true)));
    View v = s.view("items");
    int32_t value = v.getInt(row, "value");
    for (auto _ : state) {
      v.setInt(row, "value", ++value);
      if (!s.commit()) state.SkipWithError("commit failed");
    }
    return;
  }
  Database db(files.db);
  db.exec(std::string("PRAGMA journal_mode=") + way.journal);
  db.exec(std::string("PRAGMA synchronous=") + (way.synced ? "FULL" : "OFF"));
  Statement update = db.prepare("UPDATE items SET value = value + 1 WHERE rowid = ?1");
  update.bind(1, row + 1);
  for (auto _ : state) update.run();
  db.exec("PRAGMA journal_mode=DELETE");
}

// ---- updating and deleting a row found by a where clause ----

struct Change {
  const char* name;
  const char* column;
  bool text;
  bool remove;
};

constexpr Change kChanges[] = {
    {"update_where_int", "id", false, false},
    {"update_where_string", "name", true, false},
    {"delete_where_int", "id", false, true},
};

std::string copyOf(const std::string& path, const char* name) {
  std::string copy = workspace().path(name);
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  return copy;
}

void changeRows(benchmark::State& state, Change c, Engine engine) {
  int i = 0;
  auto key = [&] { return kMiddle + i++; };
  auto keyText = [&](int k) { return c.text ? itemName(k) : std::to_string(k); };
  if (engine == Engine::Mkfile) {
    Storage s = Storage::open(copyOf(itemsMk(), "changed.mk"), Mode::ReadWrite);
    View v = s.view("items");
    for (auto _ : state) {
      int k = key();
      int r = v.find(c.text ? Row().setString(c.column, itemName(k)) : Row().setInt(c.column, k));
      if (r < 0) {
        state.SkipWithError("row not found");
      } else if (c.remove) {
        v.removeRows(r);
      } else {
        v.setInt(r, "value", k);
      }
    }
  } else if (engine == Engine::Script) {
    ScriptCalls calls(copyOf(itemsMk(), "changed.mk"));
    for (auto _ : state) {
      int k = key();
      std::string where = std::string(c.column) + "=" + keyText(k);
      std::string reply = c.remove
                              ? calls.post(R"({"function":"sql_delete","from":"bench.items","where":")" + where + "\"}")
                              : calls.post(R"({"function":"sql_update","from":"bench.items","where":")" + where +
                                           R"(","value":)" + std::to_string(k) + "}");
      if (reply != (c.remove ? answer::kDeleted : answer::kUpdated)) state.SkipWithError(reply.c_str());
    }
  } else {
    Database db(copyOf(itemsDb(indexed(engine)), "changed.db"));
    Statement change = db.prepare(c.remove ? std::string("DELETE FROM items WHERE ") + c.column + " = ?1"
                                           : std::string("UPDATE items SET value = ?2 WHERE ") + c.column + " = ?1");
    db.exec("BEGIN");
    for (auto _ : state) {
      int k = key();
      if (c.text)
        change.bind(1, itemName(k));
      else
        change.bind(1, k);
      if (!c.remove) change.bind(2, k);
      change.run();
    }
    db.exec("ROLLBACK");
  }
}

void registerAll() {
  auto common = [](benchmark::internal::Benchmark* b) {
    return b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
  };
  constexpr Engine kAll[] = {Engine::Mkfile, Engine::Script, Engine::Sqlite, Engine::SqliteIndex};
  for (Engine e : {Engine::Mkfile, Engine::Sqlite})
    common(
        benchmark::RegisterBenchmark((std::string("open_50MB_read_row/") + engineName(e)).c_str(), openAndReadRow, e));
  for (const Lookup& l : kLookups)
    for (Engine e : kAll)
      common(benchmark::RegisterBenchmark((std::string(l.name) + "/" + engineName(e)).c_str(), lookup, l, e));
  for (Engine e : kAll)
    common(
        benchmark::RegisterBenchmark((std::string("insert_100k_commit/") + engineName(e)).c_str(), insertAndCommit, e))
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  for (const CommitWay& way : kCommitWays)
    common(benchmark::RegisterBenchmark((std::string("commit_1_row_200MB/") + way.name).c_str(), commitOneRow, way))
        ->Iterations(50);
  for (const Change& c : kChanges)
    for (Engine e : kAll)
      common(benchmark::RegisterBenchmark((std::string(c.name) + "/" + engineName(e)).c_str(), changeRows, c, e))
          ->Iterations(kChangedRows);
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  return runBenchmarks(argc, argv);
}
