/*
 * Reads window settings from row 0 of box_config. columnType and columnText give a column's type
 * and text. readNumber turns I, L, S or B cells into numbers and accepts true/yes/false/no.
 * readSide and readWindowOptions apply the defaults and clamping on top.
 */
#include "shell/window_options.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "mkfile/mkfile.h"
#include "text/codepage.h"

namespace vistrel::shell {

namespace {

// The type letter of the column, or 0 when box_config lacks it.
char columnType(const mkfile::View& config, std::string_view column) {
  int index = config.propertyIndex(column);
  return index < 0 ? 0 : config.properties()[index].type;
}

std::string columnText(const mkfile::View& config, std::string_view column) {
  // Any column that is not S is read as bytes.
  return std::string(columnType(config, column) == 'S' ? config.getString(0, column) : config.getBytes(0, column));
}

std::optional<long long> readNumber(const mkfile::View& config, std::string_view column) {
  char type = columnType(config, column);
  // A missing column or an empty view gives nullopt before any row-0 read.
  if (!type || config.size() == 0) return std::nullopt;
  if (type == 'I') return config.getInt(0, column);
  if (type == 'L') return config.getLong(0, column);
  // Any other column type reads as not given.
  if (type != 'S' && type != 'B') return std::nullopt;
  std::string stored = columnText(config, column);
  std::string_view word = text::trimBlanks(stored);
  // The words are compared case-sensitively after trimming; "Yes" goes on to from_chars and is
  // rejected there.
  if (word == "true" || word == "yes") return 1;
  if (word == "false" || word == "no") return 0;
  long long value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole trimmed word must parse: "12px" stops at "p" and is rejected, and a value beyond
  // long long gives an error.
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// 0 (or less) reads as "not given", as an unset integer column holds 0.
int readSide(const mkfile::View& config, std::string_view column, int fallback) {
  std::optional<long long> value = readNumber(config, column);
  if (!value || *value <= 0) return fallback;
  // For example 50 becomes 100, 20000 becomes 16384, and 0 or -5 keep the fallback.
  return static_cast<int>(std::clamp<long long>(*value, kSmallestSide, kLargestSide));
}

}  // namespace

WindowOptions readWindowOptions(const mkfile::View& boxConfig) {
  WindowOptions options;
  options.width = readSide(boxConfig, "width", options.width);
  options.height = readSide(boxConfig, "height", options.height);
  options.resizable = readNumber(boxConfig, "resizable").value_or(0) != 0;
  // The fallback 0 skips clamping, so an unset minimum stays 0, while a minwidth of 50 becomes
  // 100.
  options.minWidth = readSide(boxConfig, "minwidth", 0);
  options.minHeight = readSide(boxConfig, "minheight", 0);
  options.titleFromPage = readNumber(boxConfig, "titlefrompage").value_or(0) != 0;
  // The title is read only when the column exists and there is a row; otherwise it stays empty.
  if (boxConfig.size() > 0 && columnType(boxConfig, "title"))
    options.title = std::string(text::trimBlanks(columnText(boxConfig, "title")));
  return options;
}

}  // namespace vistrel::shell
