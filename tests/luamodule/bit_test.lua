-- Bit operations of git.core: number conversion, the twelve functions and
-- their argument errors.
local t = require "testlib"
local core = t.core

local MIN = -2147483648

t.case("module table holds exactly the sixteen functions", function()
  local expected = {"tobit", "bnot", "band", "bor", "bxor", "lshift", "rshift", "arshift",
                    "rol", "ror", "bswap", "tohex", "sha", "deflate", "inflate", "version"}
  local seen = {}
  for name, value in pairs(core) do
    t.eq(type(value), "function", name)
    seen[name] = true
  end
  for _, name in ipairs(expected) do t.eq(seen[name], true, name) ; seen[name] = nil end
  t.eq(next(seen), nil, "unexpected field")
end)

t.case("require sets no global", function()
  t.eq(rawget(_G, "git"), nil, "git")
  t.eq(rawget(_G, "core"), nil, "core")
end)

-- Each case: source of an expression over `core`, its value.
local value_cases = {
  -- rounding (half to even) and reduction modulo 2^32
  {"core.tobit(2^32 + 1)", 1}, {"core.tobit(1.5)", 2}, {"core.tobit(2.5)", 2},
  {"core.tobit(3.5)", 4}, {"core.tobit(-0.5)", 0}, {"core.tobit(-1.5)", -2},
  {"core.tobit(0.4999)", 0}, {"core.tobit('12')", 12}, {"core.tobit(' 0x10 ')", 16},
  {"core.tobit(0xffffffff)", -1}, {"core.tobit(2^31)", MIN}, {"core.tobit(-2^31 - 1)", 2147483647},
  {"core.tobit(2^32)", 0}, {"core.tobit('0')", 0}, {"core.tobit(-(2^50) - 3)", -3},
  {"core.bnot(0)", -1}, {"core.bnot(-1)", 0}, {"core.bnot(0x0f0f0f0f)", -252645136},
  {"core.band(0xff)", 255}, {"core.band(0xf0f0, 0xff00, 0xf000)", 0xf000},
  {"core.band(-1, 0x80000000)", MIN}, {"core.bor(1)", 1}, {"core.bor(1, 2, 0x80000000)", MIN + 3},
  {"core.bxor(1, 2, 4, 8)", 15}, {"core.bxor(5, 5)", 0}, {"core.bxor(-1, 1)", -2},
  {"core.lshift(1, 31)", MIN}, {"core.lshift(1, 32)", 1}, {"core.lshift(1, -1)", MIN},
  {"core.lshift(3, 4)", 48}, {"core.lshift(0x80000001, 1)", 2},
  {"core.rshift(-1, 28)", 15}, {"core.rshift(-1, 0)", -1}, {"core.rshift(MIN, 31)", 1},
  {"core.rshift(256, 36)", 16},
  {"core.arshift(-256, 4)", -16}, {"core.arshift(-1, 31)", -1}, {"core.arshift(0x7fffffff, 31)", 0},
  {"core.arshift(MIN, 33)", -1073741824},
  {"core.rol(0x12345678, 8)", 0x34567812}, {"core.rol(0x12345678, 0)", 0x12345678},
  {"core.rol(0x12345678, 32)", 0x12345678}, {"core.rol(MIN, 1)", 1},
  {"core.ror(1, 1)", MIN}, {"core.ror(0x12345678, 8)", 0x78123456},
  {"core.ror(0x12345678, 0)", 0x12345678}, {"core.ror(0x12345678, -8)", 0x34567812},
  {"core.bswap(0x12345678)", 0x78563412}, {"core.bswap(0x80)", MIN}, {"core.bswap(-2)", -16777217},
  {"core.tohex(255)", "000000ff"}, {"core.tohex(255, 2)", "ff"}, {"core.tohex(255, -2)", "FF"},
  {"core.tohex(-1, 4)", "ffff"}, {"core.tohex(0x12345678, 12)", "12345678"},
  {"core.tohex(1, 0)", ""}, {"core.tohex(0xabcdef, -8)", "00ABCDEF"},
  {"core.tohex(0xabcdef, MIN)", "00ABCDEF"}, {"core.tohex(-1)", "ffffffff"},
  {"core.tohex('255', '3')", "0ff"},
}

t.case("values", function()
  for _, c in ipairs(value_cases) do
    local f = assert(loadstring("local core, MIN = ...; return " .. c[1]))
    t.eq(f(core, MIN), c[2], c[1])
  end
end)

t.case("results are plain numbers, strings only from tohex", function()
  t.eq(type(core.tobit("7")), "number", "tobit")
  t.eq(type(core.tohex(7)), "string", "tohex")
end)

-- Each case: a statement, its exact error message.
local error_cases = {
  {"local r = core.band()", "bad argument #1 to 'band' (number expected, got no value)"},
  {"local r = core.bor()", "bad argument #1 to 'bor' (number expected, got no value)"},
  {"local r = core.lshift(1)", "bad argument #2 to 'lshift' (number expected, got no value)"},
  {"local r = core.tobit('abc')", "bad argument #1 to 'tobit' (number expected, got string)"},
  {"local r = core.bnot(true)", "bad argument #1 to 'bnot' (number expected, got boolean)"},
  {"local r = core.tohex(1, nil)", "bad argument #2 to 'tohex' (number expected, got nil)"},
  -- the first argument is checked first, then the rest from the last down
  {"local r = core.band('x', {}, 1)", "bad argument #1 to 'band' (number expected, got string)"},
  {"local r = core.bxor(1, {}, 2, 'y')", "bad argument #4 to 'bxor' (number expected, got string)"},
  {"local r = core.rol({}, 'n')", "bad argument #1 to 'rol' (number expected, got table)"},
  {"local r = core.ror(1, {})", "bad argument #2 to 'ror' (number expected, got table)"},
}

t.case("argument errors", function()
  for _, c in ipairs(error_cases) do
    t.eq(t.error_of_chunk(c[1]), c[2], c[1])
  end
end)

t.run()
