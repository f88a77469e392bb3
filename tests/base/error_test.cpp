/*
 * Checks how error_report lays out a chain of contexts, and that context keeps the kind of the
 * innermost error.
 */
#include "orvelle/error.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(ErrorReport, LaysOutTheChainOfCauses) {
  struct Case {
    Error error;
    const char* report;
  };
  // A single cause is printed without an index, and several are numbered from 0, outermost first.
  // A multi-line message continues on lines indented under its first character, as "1: a" followed
  // by "b".
  const Case cases[] = {
      {Error("window failed"), "Error: window failed\n"},
      {Error("inner").context("MFStartup"), "Error: MFStartup\n\nCaused by:\n    inner\n"},
      {Error("root").context("middle").context("outer"),
       "Error: outer\n\nCaused by:\n    0: middle\n    1: root\n"},
      {Error("line one\nline two").context("outer"), "Error: outer\n\nCaused by:\n    line one\n    line two\n"},
      {Error("a\nb").context("m").context("o"), "Error: o\n\nCaused by:\n    0: m\n    1: a\n       b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_report(c.error), c.report);
}

TEST(Error, KeepsItsKindThroughContext) {
  // The kind set on the innermost error survives two contexts, message() is the outermost text,
  // and the chain holds all three.
  Error timed_out = Error("recv", ErrorKind::TimedOut).context("read message").context("session");
  EXPECT_EQ(timed_out.kind(), ErrorKind::TimedOut);
  EXPECT_EQ(timed_out.message(), "session");
  EXPECT_EQ(timed_out.chain().size(), 3u);
}

}  // namespace
}  // namespace orvelle
