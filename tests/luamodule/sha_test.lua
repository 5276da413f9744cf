-- "sha": SHA-1 digests of Lua strings against FIPS 180-1 vectors and sha1sum.
local t = require "testlib"
local core = t.core

t.case("FIPS 180-1 vectors", function()
  local vectors = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "a49b2446a02c645bf419f995b67091253a04a259"},
  }
  for _, v in ipairs(vectors) do
    local digest = core.sha(v[1])
    t.eq(#digest, 20, "raw digest length")
    t.eq(t.hex(digest), v[2], v[1])
  end
end)

t.case("one million 'a' against sha1sum", function()
  t.eq(t.hex(core.sha(string.rep("a", 1000000))), t.refs.million_a_sha1, "1e6 x a")
  t.eq(t.refs.million_a_sha1, "34aa973cd4c4daa4f61eeb2bdbad27316534016f", "reference itself")
end)

t.case("every length up to 200 bytes against sha1sum", function()
  local pattern = {}
  for i = 0, 199 do pattern[#pattern + 1] = string.char(i) end
  pattern = table.concat(pattern)
  for n = 0, 200 do
    t.eq(t.hex(core.sha(pattern:sub(1, n))), t.refs.prefix_sha1[n], "length " .. n)
  end
end)

t.case("megabyte inputs against sha1sum", function()
  t.eq(t.hex(core.sha(t.read("text.bin"))), t.refs.text_sha1, "text.bin")
  t.eq(t.hex(core.sha(t.read("noise.bin"))), t.refs.noise_sha1, "noise.bin")
end)

t.case("a number is digested as its text", function()
  t.eq(core.sha(12345), core.sha("12345"), "12345")
  t.eq(core.sha(0.5), core.sha("0.5"), "0.5")
end)

t.case("argument errors", function()
  t.eq(t.error_of_chunk("local d = core.sha()"),
       "bad argument #1 to 'sha' (string expected, got no value)", "no argument")
  t.eq(t.error_of_chunk("local d = core.sha({})"),
       "bad argument #1 to 'sha' (string expected, got table)", "table")
end)

t.run()
