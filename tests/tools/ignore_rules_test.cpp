// Which paths of an application folder the pack's ignore rules leave out.
#include "ignore_rules.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using vistrel::tools::IgnoreRules;

struct IgnoreCase {
  const char* pattern;  // "" for the built-in rules alone
  const char* path;
  bool isFolder;
  bool leftOut;
};

class IgnoreRulesCases : public ::testing::TestWithParam<IgnoreCase> {};

TEST_P(IgnoreRulesCases, LeaveOutWhatThePatternNames) {
  const IgnoreCase& c = GetParam();
  IgnoreRules rules;
  if (*c.pattern) rules.add(c.pattern);
  EXPECT_EQ(rules.leavesOut(c.path, c.isFolder), c.leftOut)
      << "pattern \"" << c.pattern << "\", path \"" << c.path << "\"" << (c.isFolder ? " (folder)" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, IgnoreRulesCases,
    ::testing::Values(
        // Built in, at any depth; .hg and .svn only as folders, .git as a
        // worktree's file too.
        IgnoreCase{"", ".git", true, true}, IgnoreCase{"", "sub/.hg", true, true}, IgnoreCase{"", ".svn", true, true},
        IgnoreCase{"", ".git", false, true}, IgnoreCase{"", ".hg", false, false},
        IgnoreCase{"", "img/.DS_Store", false, true}, IgnoreCase{"", "Thumbs.db", false, true},
        IgnoreCase{"", "thumbs.db", false, false}, IgnoreCase{"", ".gitignore", false, false},
        IgnoreCase{"", "index.html", false, false},
        // A name alone matches at any depth; * and ? stop at "/".
        IgnoreCase{"*.psd", "logo.psd", false, true}, IgnoreCase{"*.psd", "img/art/logo.psd", false, true},
        IgnoreCase{"*.psd", "logo.psd.png", false, false}, IgnoreCase{"*~", "app.js~", false, true},
        IgnoreCase{"?.tmp", "a.tmp", false, true}, IgnoreCase{"?.tmp", "ab.tmp", false, false},
        IgnoreCase{"a*b", "a/b", false, false}, IgnoreCase{"*", "anything", false, true},
        // A "/" anchors at the folder itself.
        IgnoreCase{"/build", "build", true, true}, IgnoreCase{"/build", "src/build", true, false},
        IgnoreCase{"docs/*.md", "docs/a.md", false, true}, IgnoreCase{"docs/*.md", "docs/sub/a.md", false, false},
        IgnoreCase{"docs/*.md", "x/docs/a.md", false, false},
        // A trailing "/" names folders only.
        IgnoreCase{"build/", "build", true, true}, IgnoreCase{"build/", "build", false, false},
        IgnoreCase{"build/", "src/build", true, true}, IgnoreCase{"drafts/", "drafts.html", false, false},
        // ** crosses folders; **/ stands for none too.
        IgnoreCase{"**/cache", "cache", true, true}, IgnoreCase{"**/cache", "a/b/cache", false, true},
        IgnoreCase{"docs/**", "docs/a/b.md", false, true}, IgnoreCase{"docs/**", "docs", true, false},
        IgnoreCase{"a/**/z", "a/z", false, true}, IgnoreCase{"a/**/z", "a/b/c/z", false, true},
        IgnoreCase{"a/**/z", "a/bz", false, false}, IgnoreCase{"a**z", "a/b/z", false, true},
        // \ takes the next character as itself; spaces around are trimmed.
        IgnoreCase{"\\*.txt", "*.txt", false, true}, IgnoreCase{"\\*.txt", "a.txt", false, false},
        IgnoreCase{"  notes.txt\t", "notes.txt", false, true}, IgnoreCase{"中文/", "中文", true, true}));

TEST(IgnoreRules, RefuseAPatternThatNamesNothingOrKeepsBack) {
  for (const char* pattern : {"", "   ", "/", "//", "!keep.txt"}) {
    IgnoreRules rules;
    EXPECT_THROW(rules.add(pattern), std::runtime_error) << pattern;
  }
}

TEST(IgnoreRules, ReadOnePatternALineAndNameTheLineOfABadOne) {
  IgnoreRules rules;
  rules.addLines("# a comment\r\n\r\n*.log\r\n  # indented comment\nout/", ".vistrelignore");
  EXPECT_TRUE(rules.leavesOut("x.log", false));
  EXPECT_TRUE(rules.leavesOut("out", true));
  EXPECT_FALSE(rules.leavesOut("# a comment", false));
  try {
    rules.addLines("a\n\n!b\n", "app/.vistrelignore");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "app/.vistrelignore line 3: ignore pattern \"!b\" starts with \"!\"; "
                 "keeping a file back is not supported");
  }
}

}  // namespace
