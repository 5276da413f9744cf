// vistrel-tool pack --json: values it refuses rather than store changed.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "pack_json.h"

namespace {

std::string refusalOf(const std::string& json) {
  try {
    vistrel::tools::packJson(json);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(packed)";
}

// A stored text ends at its first zero: the part after \u0000 would be lost.
TEST(PackJson, ATextHoldingAZeroIsRefusedWithItsTableRowAndProperty) {
  std::string json = R"({"format": "metakit-dump-1", "datafiles": [{"byte_order": "little", "views": [
      {"name": "notes", "properties": [{"name": "id", "type": "I"}, {"name": "title", "type": "S"}],
       "rows": [{"id": 1, "title": "fine"}, {"id": 2, "title": "entries\u0000for"}]}]}]})";
  EXPECT_EQ(refusalOf(json),
            "datafiles[0].notes[1].title: a text value cannot hold \\u0000 (a zero byte ends a stored text); "
            "give it as {\"hex\": ...}");
}

}  // namespace
