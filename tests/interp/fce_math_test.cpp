// INCR, DECR, Compute and RAND with #SRAND.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.h"

namespace {

std::string Line(TestPage& p, const std::string& line) { return p.Run(line); }

}  // namespace

TEST(FceMath, IncrDecrWriteBackOnlyForEscapedReference) {
  TestPage p;
  TabSymbAdd(p.g(), "n", "5", 0);
  // Substitution runs from right to left: "$n" is read before the call.
  EXPECT_EQ(Line(p, "#INCR($n)\n$n"), "6\n5\n");
  EXPECT_EQ(Line(p, "#INCR($$n)\n$n"), "6\n6\n");
  EXPECT_EQ(Line(p, "#DECR($$n) #DECR($$n)\n$n"), "4 5\n4\n");
  EXPECT_EQ(Line(p, "#INCR() #DECR()"), "1 -1\n");
  EXPECT_EQ(Line(p, "#INCR(2147483647) #DECR(-2147483648)"), "-2147483648 2147483647\n");
  // A counter that does not exist yet starts at 0.
  EXPECT_EQ(Line(p, "#INCR($$fresh)\n$fresh"), "1\n1\n");
}

TEST(FceMath, ComputeResultsAndWrapping) {
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"#Compute(7, /, 2)", "3"},
      {"#Compute(-7, /, 2)", "-3"},
      {"#Compute(-7, %, 2)", "-1"},
      {"#Compute(7, %, -2)", "1"},
      {"#Compute(1, /, 0)", "0"},
      {"#Compute(1, %, 0)", "0"},
      {"#Compute(2,*,3)", "6"},
      {"#Compute(2 * 3)", "6"},
      {"#Compute(--5, +, +2)", "7"},
      {"#Compute(5, -, 8)", "-3"},
      {"#Compute(2147483647, +, 1)", "-2147483648"},
      {"#Compute(65536, *, 65536)", "0"},
      {"#Compute(-2147483648, /, -1)", "-2147483648"},
      {"#Compute(-2147483648, %, -1)", "0"},
      {"#Compute(1, '', 2)", "0"},
      {"#Compute(3x, +, 1y)", "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    TestPage p;
    EXPECT_EQ(Line(p, c.call), std::string(c.result) + "\n");
    EXPECT_EQ(p.Messages(), "");
  }
}

TEST(FceMath, ComputeBadOperatorOrMissingParameterReports) {
  for (const char* call : {"#Compute(1, ^, 2)", "#Compute(1, +)", "#Compute()"}) {
    SCOPED_TRACE(call);
    TestPage p;
    EXPECT_EQ(Line(p, call), "0\n");
    EXPECT_EQ(p.Messages().rfind("FceCompute: ERROR Chybn\xFD p\xF8\xEDkaz: #Compute(", 0), 0u)
        << p.Messages();
  }
}

TEST(FceMath, RandFollowsTheGeneratorExactly) {
  // The generator: state = state * 214013 + 2531011, r = bits 16..30.
  auto expected = [](uint32_t seed, int n, int count) {
    std::string out;
    uint32_t state = seed;
    for (int i = 0; i < count; ++i) {
      state = state * 214013u + 2531011u;
      uint32_t r = (state >> 16) & 0x7FFF;
      out += std::to_string(int64_t(double(n + 1) * double(r) * double(1.0f / 32767.0f))) + " \n";
    }
    return out;
  };
  TestPage p;
  EXPECT_EQ(Line(p, "#SRAND(1)\n#RAND(100) \n#RAND(100) \n#RAND(100) "), expected(1, 100, 3));
  EXPECT_EQ(Line(p, "#SRAND(42)\n#RAND(1000) \n#RAND(1000) "), expected(42, 1000, 2));
  EXPECT_EQ(Line(p, "#SRAND(42)\n#RAND(1000) \n#RAND(1000) "), expected(42, 1000, 2));
  EXPECT_EQ(Line(p, "#RAND() #RAND(0) #RAND(-5)"), "0 0 0\n");
  // The generator belongs to the thread, not to the record: a new page
  // goes on with the sequence.
  TestPage next;
  EXPECT_EQ(Line(p, "#SRAND(42)\n#RAND(1000) "), expected(42, 1000, 1));
  EXPECT_EQ(Line(next, "#RAND(1000) "), expected(42, 1000, 2).substr(expected(42, 1000, 1).size()));
}

TEST(FceMath, RandOfTopValueGivesNNeverMore) {
  TestPage p;
  // Seek a state whose next draw is 32767: r = 32767 must still give n.
  for (uint32_t seed = 1;; ++seed) {
    uint32_t next = seed * 214013u + 2531011u;
    if (((next >> 16) & 0x7FFF) == 32767) {
      EXPECT_EQ(Line(p, "#SRAND(" + std::to_string(seed) + ")\n#RAND(10) "), "10 \n");
      break;
    }
  }
}
