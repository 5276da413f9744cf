// platform/com.h in a translation unit where the system's headers have made
// result names macros, as <windows.h> does: the header still declares its
// constants, and the macros are the same afterwards.
#define S_OK ((long)0x00000000L)
#define E_POINTER ((long)0x80004003L)
#define E_PENDING ((long)0x8000000AL)
#define INET_E_USE_DEFAULT_PROTOCOLHANDLER ((long)0x800C0011L)

#include <gtest/gtest.h>

#include "platform/com.h"

namespace {

TEST(Com, SharesATranslationUnitWithTheSystemsResultMacros) {
  // Macros: the system's spelling is what the names mean here afterwards.
  EXPECT_EQ(S_OK, 0L);
  EXPECT_EQ(static_cast<vistrel::com::HRESULT>(E_POINTER), static_cast<vistrel::com::HRESULT>(0x80004003u));
  // The values the header declared agree with them.
#pragma push_macro("E_PENDING")
#undef E_PENDING
  constexpr vistrel::com::HRESULT ours = vistrel::com::E_PENDING;
#pragma pop_macro("E_PENDING")
  EXPECT_EQ(ours, static_cast<vistrel::com::HRESULT>(E_PENDING));
}

}  // namespace
