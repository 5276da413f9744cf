// The bit functions' number conversion and the self-test's diagnosis of a
// conversion that went wrong (which a working build cannot show from Lua).
#include <gtest/gtest.h>

#include <string>

#include "core_internal.h"

namespace {

TEST(BitSelfTest, ConversionOfTheProbeGivesTheExpectedWord) { EXPECT_EQ(bit_word_of_number(1437217655), 0x55AA3377u); }

TEST(BitSelfTest, EachKnownFaultHasItsExplanation) {
  struct Case {
    uint32_t word;
    std::string text;
  };
  const Case cases[] = {
      {0x60000000u, "use D3DCREATE_FPU_PRESERVE with DirectX"},
      {0x43380000u, "not compiled with SWAPPED_DOUBLE"},
      {0x00000000u, "compiled with incompatible luaconf.h"},
      {0x55AA3378u, "compiled with incompatible luaconf.h"},
  };
  for (const auto& c : cases) EXPECT_EQ(bit_selftest_diagnosis(c.word), c.text) << std::hex << c.word;
}

}  // namespace
