// The content of a storage as one comparable text, independent of its layout.
#pragma once

#include <string>

#include "mkfile/mkfile.h"

inline void appendContent(std::string& out, const mkfile::View& view) {
  auto props = view.properties();
  out += "[" + view.description() + "]" + std::to_string(view.size()) + "{";
  for (int r = 0; r < view.size(); ++r) {
    for (const auto& p : props) {
      switch (p.type) {
        case 'I':
        case 'L':
          out += std::to_string(view.getLong(r, p.name));
          break;
        // F and D values go through std::to_string, which writes six decimals. Values that differ
        // only beyond that compare equal here.
        case 'F':
        case 'D':
          out += std::to_string(view.getDouble(r, p.name));
          break;
        case 'S':
        case 'B': {
          auto b = view.getBytes(r, p.name);
          // The length prefix keeps bytes that contain "|" from running into the next field: "ab|"
          // becomes "3:ab||".
          out += std::to_string(b.size()) + ":";
          out += b;
          break;
        }
        default:
          // Any other type code is taken as a nested view, and its content is written in place,
          // recursively.
          appendContent(out, view.getSubview(r, p.name));
      }
      out += "|";
    }
  }
  out += "}";
}

inline std::string contentOf(mkfile::Storage& s) {
  std::string out = s.description() + "\n";
  // The views follow in the storage's own index order.
  for (int v = 0; v < s.viewCount(); ++v) appendContent(out, s.view(s.viewName(v)));
  return out;
}

inline std::string contentOf(const std::string& path) {
  // The file is opened read-only, so taking its content does not change it.
  auto s = mkfile::Storage::open(path, mkfile::Mode::ReadOnly);
  s.verify();
  return contentOf(s);
}
