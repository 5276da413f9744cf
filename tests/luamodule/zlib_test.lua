-- "deflate", "inflate", "version" and their filters, against streams made by
-- Python's zlib and gzip.
local t = require "testlib"
local core = t.core

local ZLIB_ERROR_AT = " at zlib%.c line %d+$"

-- Feeds `data` to `filter` in pieces of `size` bytes; returns the joined
-- output and the last call's flag and totals.
local function feed(filter, data, size)
  local out, ended, consumed, produced = {}
  for i = 1, #data, size do
    out[#out + 1], ended, consumed, produced = filter(data:sub(i, i + size - 1))
  end
  return table.concat(out), ended, consumed, produced
end

local function compress(data, level, size)
  local d = core.deflate(level)
  return feed(d, data, size or 65536) .. d()
end

local function decompress(stream, window_bits)
  local out, ended = core.inflate(window_bits)(stream)
  assert(ended, "stream did not end")
  return out
end

t.case("deflate of 'hello' in two calls, then the ended stream", function()
  local d = core.deflate()
  local first = d("hello")
  local second, ended, consumed, produced = d()
  local expected = t.read("hello.z")
  t.eq(first .. second, expected, "stream")
  t.eq_all("finishing call", {ended, consumed, produced}, true, 5, #expected)
  t.eq_all("ended, no argument", {"", true}, d())
  t.eq_all("ended, nil", {"", true}, d(nil, "sync"))
  t.eq(t.error_of(d, "x"), "IllegalState: calling deflate function when stream was previously closed", "text")
  t.eq(t.error_of(d, 5), "IllegalState: calling deflate function when stream was previously closed", "number")
end)

t.case("empty input without flush answers nothing and changes nothing", function()
  local d = core.deflate()
  t.eq_all("empty text", {"", false, 0, 0}, d(""))
  t.eq_all("no input, explicit none", {"", false, 0, 0}, d("", "none"))
  local rest, ended = d()
  t.eq(rest, t.read("empty.z"), "empty stream")
  t.eq(ended, true, "ended")
end)

t.case("deflate matches Python's zlib at every level and chunk size", function()
  local small, text = t.read("small.bin"), t.read("text.bin")
  for _, level in ipairs{1, 6, 9} do
    for _, size in ipairs{1, 7, 8191, 8192, 20000} do
      t.eq(compress(small, level, size), t.read("small.level" .. level .. ".z"),
           "small, level " .. level .. ", chunk " .. size)
    end
    for _, size in ipairs{65536, #text} do
      t.eq(compress(text, level, size), t.read("text.level" .. level .. ".z"),
           "text, level " .. level .. ", chunk " .. size)
    end
  end
  t.eq(compress(text), t.read("text.level6.z"), "default level")
  t.eq(compress(text, nil), t.read("text.level6.z"), "nil level")
  t.eq(compress(small, 1.9, 4096), t.read("small.level1.z"), "level truncated")
end)

t.case("deflate of 5 MB of noise matches Python's zlib", function()
  t.eq(compress(t.read("noise.bin"), 6), t.read("noise.z"), "noise")
end)

t.case("inflate of Python's streams in every chunk size", function()
  local cases = {
    {"text.level6.z", "text.bin", {1000, 8192, 65536, 1 / 0}},
    {"small.level1.z", "small.bin", {1, 3, 500}},
    {"noise.z", "noise.bin", {65536, 1 / 0}},
  }
  for _, c in ipairs(cases) do
    local stream, expected = t.read(c[1]), t.read(c[2])
    for _, size in ipairs(c[3]) do
      local size_n = math.min(size, #stream)
      local i = core.inflate()
      local out, ended, consumed, produced = feed(i, stream, size_n)
      local what = c[1] .. " in chunks of " .. size_n
      t.eq(out, expected, what)
      t.eq_all(what, {true, #stream, #expected}, ended, consumed, produced)
    end
  end
end)

t.case("level 0 round trip", function()
  local text = t.read("text.bin")
  t.eq(decompress(compress(text, 0, 30000)), text, "stored blocks")
end)

t.case("sync and full flush give decompressible output before the end", function()
  local d = core.deflate()
  local part = d("abc", "sync")
  t.eq(part, t.read("abc.sync.z"), "sync output")
  local i = core.inflate()
  t.eq_all("inflate of the sync part", {"abc", false, #part, 3}, i(part))
  local part2 = d("def", "full")
  t.eq(i(part2), "def", "after full flush")
  local rest, ended = d("ghi", "finish")
  t.eq(ended, true, "finish ends the deflate stream")
  local out, inflate_ended = i(rest)
  t.eq_all("inflate of the rest", {"ghi", true}, out, inflate_ended)
end)

t.case("inflate reads gzip with the default window bits", function()
  local gz, text = t.read("text.gz"), t.read("text.bin")
  t.eq(decompress(gz), text, "default")
  t.eq(decompress(gz, 31), text, "gzip only")
  t.eq(decompress(gz, "31.9"), text, "window bits from text, truncated")
  t.eq(decompress(t.read("text.level6.z"), 15), text, "zlib only")
  t.eq(decompress(t.read("text.raw"), -15), t.read("small.bin"), "raw deflate")
end)

t.case("trailing bytes after the end are consumed into nothing", function()
  local stream = t.read("hello.z")
  local i = core.inflate()
  t.eq_all("stream and extra", {"hello", true, #stream, 5}, i(stream .. "EXTRA BYTES"))
  t.eq_all("ended, no argument", {"", true}, i())
  t.eq(t.error_of(i, ""), "IllegalState: calling inflate function when stream was previously closed", "text")
end)

t.case("a stream that ended keeps none of its input", function()
  -- Each collection halves the buffer concatenation left large: collect
  -- until the count stops falling.
  local function settled_kib()
    local count, last
    repeat
      last = count
      collectgarbage("collect")
      count = collectgarbage("count")
    until last and count >= last
    return count
  end
  local before = settled_kib()
  local i = core.inflate()
  t.eq(i(t.read("hello.z") .. string.rep("x", 8 * 1024 * 1024)), "hello", "output")
  local held = settled_kib() - before
  assert(held < 1024, string.format("the ended filter still holds %d KiB", held))
end)

t.case("inflate without input answers nothing", function()
  local i = core.inflate()
  t.eq_all("no argument", {"", false, 0, 0}, i())
  t.eq_all("empty text", {"", false, 0, 0}, i(""))
  local stream = t.read("hello.z")
  t.eq_all("after a partial stream", {"", false, 3, 0}, i(stream:sub(1, 3)))
  t.eq_all("rest", {"hello", true, #stream, 5}, i(stream:sub(4)))
end)

t.case("a number is compressed as its text", function()
  local d = core.deflate()
  local out = d(12345) .. d()
  t.eq(decompress(out), "12345", "round trip")
end)

t.case("zlib failures raise their texts", function()
  local function zlib_error(f, ...) return tostring(t.error_of(f, ...)) end
  local cases = {
    {"garbage", zlib_error(core.inflate(), "this is not compressed data"),
     "^InvalidInput: input string does not conform to zlib format or checksum failed" .. ZLIB_ERROR_AT},
    {"gzip with zlib-only window", zlib_error(core.inflate(15), t.read("text.gz")),
     "^InvalidInput: input string does not conform to zlib format or checksum failed" .. ZLIB_ERROR_AT},
    {"corrupt checksum", zlib_error(core.inflate(), t.read("hello.z"):sub(1, -2) .. "\0"),
     "^InvalidInput: .*" .. ZLIB_ERROR_AT},
    {"level 10", zlib_error(core.deflate, 10),
     "^InternalError: inconsistent internal zlib stream %(%(null%)%)" .. ZLIB_ERROR_AT},
    {"level -2", zlib_error(core.deflate, -2),
     "^InternalError: inconsistent internal zlib stream %(%(null%)%)" .. ZLIB_ERROR_AT},
    {"huge level", zlib_error(core.deflate, 2^40),
     "^InternalError: inconsistent internal zlib stream %(%(null%)%)" .. ZLIB_ERROR_AT},
    {"window bits 100", zlib_error(core.inflate, 100),
     "^InternalError: inconsistent internal zlib stream %(%(null%)%)" .. ZLIB_ERROR_AT},
    {"preset dictionary", zlib_error(core.inflate(), t.read("dictionary.z")),
     "^RequiresDictionary: input stream requires a dictionary to be deflated %(%(null%)%)" .. ZLIB_ERROR_AT},
  }
  for _, c in ipairs(cases) do
    if not c[2]:find(c[3]) then error(c[1] .. ": unexpected error " .. c[2]) end
  end
end)

t.case("a failed stream stays failed", function()
  local i = core.inflate()
  t.error_of(i, "garbage garbage")
  local again = tostring(t.error_of(i, t.read("hello.z")))
  assert(again:find("^InvalidInput"), again)
end)

t.case("argument errors", function()
  local cases = {
    {"local f = core.deflate('fast')", "bad argument #1 to 'deflate' (number expected, got string)"},
    {"local d = core.deflate(); local r = d('x', 'bogus')", "bad argument #2 to 'd' (invalid option 'bogus')"},
    {"local d = core.deflate(); local r = d(nil, 'bogus')", "bad argument #2 to 'd' (invalid option 'bogus')"},
  }
  for _, c in ipairs(cases) do t.eq(t.error_of_chunk(c[1]), c[2], c[1]) end
end)

t.case("a non-number window bits argument means 47", function()
  t.eq(decompress(t.read("text.gz"), {}), t.read("text.bin"), "table")
  t.eq(decompress(t.read("hello.z"), "auto"), "hello", "text")
end)

t.case("version gives the numbers of the run-time zlib", function()
  local expected = {}
  for digits in t.refs.zlib_version:gmatch("%d+") do expected[#expected + 1] = tonumber(digits) end
  t.eq_all("version", expected, core.version())
end)

t.case("dropped open streams are ended by the collector", function()
  for n = 1, 200 do
    local d, i = core.deflate(9), core.inflate()
    d(string.rep("x", n * 100))
    i(t.read("hello.z"):sub(1, 4))
  end
  collectgarbage("collect")
  collectgarbage("collect")
end)

t.run()
