-- The memory cases of git.core's zlib filters, one per run so that each has a
-- fresh process; prints "name value" lines (sizes in KiB) for
-- memory_bench.sh.
--   lua5.1 memory_cases.lua dropped               12,000 unfinished deflate filters dropped beside 100 MB of live data
--   lua5.1 memory_cases.lua ended                 eight inflate filters that ended early in 16 MB inputs, kept
--   lua5.1 memory_cases.lua inflate FILE SIZE     FILE (a zlib stream of SIZE bytes) inflated in one call
local core = require "git.core"

local function status_kib(field)
  for line in io.lines("/proc/self/status") do
    local value = line:match("^" .. field .. ":%s*(%d+)")
    if value then return tonumber(value) end
  end
  error("no " .. field .. " in /proc/self/status")
end

-- Lua's memory once collection frees no more (each cycle halves the buffer
-- that concatenation left large).
local function settled_lua_kib()
  local count, last
  repeat
    last = count
    collectgarbage("collect")
    count = collectgarbage("count")
  until last and count >= last
  return count
end

local function report(name, value) print(string.format("%s %d", name, value)) end

local cases = {}

-- 100 MB in 102,400 distinct 1 KB strings, held to the end.
function cases.dropped()
  local live = {}
  for i = 1, 102400 do live[i] = string.rep(string.format("%08x", i), 128) end
  local text = string.rep("unfinished stream ", 60)
  collectgarbage("collect")
  report("live_kib", collectgarbage("count"))
  report("rss_before_filters_kib", status_kib("VmRSS"))
  for _ = 1, 12000 do
    local filter = core.deflate()
    filter(text)
  end
  report("peak_kib", status_kib("VmHWM"))
  assert(#live == 102400)
end

-- Each input is a short stream followed by 16 MB of bytes after its end.
function cases.ended()
  local stream = core.deflate()("a short stream", "finish")
  local filters = {}
  local before = settled_lua_kib()
  for i = 1, 8 do
    local input = stream .. string.rep(string.char(65 + i), 16 * 1024 * 1024)
    filters[i] = core.inflate()
    assert(filters[i](input) == "a short stream")
  end
  report("held_kib", settled_lua_kib() - before)
  assert(#filters == 8)
end

function cases.inflate(path, size)
  local file = assert(io.open(path, "rb"))
  local stream = file:read("*a")
  file:close()
  collectgarbage("collect")
  local before = status_kib("VmRSS")
  local out, ended = core.inflate()(stream)
  assert(ended and #out == tonumber(size), "wrong inflate result")
  report("input_kib", #stream / 1024)
  report("rss_before_call_kib", before)
  report("peak_kib", status_kib("VmHWM"))
end

local name = arg[1]
assert(cases[name], "usage: memory_cases.lua dropped|ended|inflate FILE SIZE")
cases[name](select(2, ...))
