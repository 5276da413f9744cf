-- Small runner for the git.core Lua tests: named cases, value and error
-- checks, and a closing "N passed, N failed" line.
local testlib = {}

testlib.core = require "git.core"
testlib.refs_dir = assert(os.getenv("GIT_CORE_REFS"), "GIT_CORE_REFS is not set")
testlib.refs = dofile(testlib.refs_dir .. "/refs.lua")

function testlib.read(name)
  local f = assert(io.open(testlib.refs_dir .. "/" .. name, "rb"))
  local data = f:read("*a")
  f:close()
  return data
end

function testlib.hex(s)
  return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

-- Long or binary strings are shown by length and a hex prefix.
local function show(v)
  if type(v) ~= "string" then return tostring(v) end
  if #v <= 60 and not v:find("[^\32-\126]") then return string.format("%q", v) end
  return string.format("<%d bytes: %s...>", #v, testlib.hex(v:sub(1, 16)))
end

function testlib.eq(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", what or "value", show(expected), show(actual)), 2)
  end
end

-- Checks every result of a call: eq_all(what, {expected...}, f(...)).
function testlib.eq_all(what, expected, ...)
  local n = select("#", ...)
  if n ~= #expected then
    error(string.format("%s: expected %d results, got %d", what, #expected, n), 2)
  end
  for i = 1, n do
    local actual = select(i, ...)
    if actual ~= expected[i] then
      error(string.format("%s: result %d: expected %s, got %s", what, i, show(expected[i]), show(actual)), 2)
    end
  end
end

-- Runs `source` (a Lua chunk seeing `core`) and returns its error message
-- without the "chunk:line: " position that argument errors carry.
function testlib.error_of_chunk(source)
  local chunk = assert(loadstring(source, "=chunk"))
  setfenv(chunk, setmetatable({core = testlib.core}, {__index = _G}))
  local ok, err = pcall(chunk)
  if ok then error("no error from: " .. source, 2) end
  return (tostring(err):gsub("^chunk:%d+: ", ""))
end

function testlib.error_of(f, ...)
  local ok, err = pcall(f, ...)
  if ok then error("expected an error", 2) end
  return err
end

local cases = {}

function testlib.case(name, f)
  cases[#cases + 1] = {name = name, run = f}
end

function testlib.run()
  local passed, failed = 0, 0
  for _, c in ipairs(cases) do
    local ok, err = pcall(c.run)
    if ok then
      passed = passed + 1
    else
      failed = failed + 1
      print("FAIL " .. c.name .. ": " .. tostring(err))
    end
  end
  print(string.format("%d passed, %d failed", passed, failed))
  os.exit(failed == 0 and 0 or 1)
end

return testlib
