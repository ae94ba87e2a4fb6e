// The number functions: increment and decrement with write-back, integer
// arithmetic and the pseudo-random generator shared with #SRAND.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "fce_params.h"

namespace {

// Reads a Compute operand: every leading "-" negates what follows, every
// leading "+" is skipped, then the digits are read ("--5" is 5).
uint32_t ReadOperand(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  bool negative = false;
  for (; *p == '-' || *p == '+'; ++p)
    if (*p == '-') negative = !negative;
  uint32_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10u + uint32_t(*p++ - '0');
  return negative ? 0u - value : value;
}

char* Step(GlobalData* g, const ParamItem* params, uint32_t delta) {
  const char* value = Param(params, 0);
  uint32_t n = uint32_t(value ? ZelAtoi(value) : 0) + delta;
  std::string result = ZelItoa(int32_t(n));
  if (const char* name = ParamSymbol(params, 0)) TabSymbAdd(g, name, result.c_str(), 0);
  return NewText(result);
}

// The text of the call for the bad-command message: the line from the "#"
// of the call to its end, which the substitution publishes while the
// function runs; when called otherwise, the call rebuilt from its parameters.
std::string CallText(GlobalData* g, const ParamItem* params) {
  if (g->callText) return g->callText;
  std::string text = "#Compute(";
  for (int i = 0; Param(params, i); ++i) text += (i ? ", " : "") + std::string(Param(params, i));
  return text + ")";
}

}  // namespace

namespace {

// One generator per thread, starting at 1 as the C runtime's does: on the
// server's one request thread the sequence goes on from page to page.
thread_local uint32_t randState = 1;

}  // namespace

uint32_t RandNext(GlobalData*) {
  randState = randState * 214013u + 2531011u;
  return (randState >> 16) & 0x7FFF;
}

void RandSeed(uint32_t seed) { randState = seed; }

char* FceIncr(GlobalData* g, const ParamItem* params) { return Step(g, params, 1u); }
char* FceDecr(GlobalData* g, const ParamItem* params) { return Step(g, params, 0xFFFFFFFFu); }

char* FceCompute(GlobalData* g, const ParamItem* params) {
  const char* left = Param(params, 0);
  const char* op = Param(params, 1);
  const char* right = Param(params, 2);
  char c = op ? op[0] : '\0';
  if (left && op && right && c == 0) return NewText("0");
  if (!left || !op || !right || !std::strchr("+-*/%", c)) {
    Message(g, "FceCompute: ERROR " ZEL_BAD_CMD + CallText(g, params));
    return NewText("0");
  }
  uint32_t a = ReadOperand(left);
  uint32_t b = ReadOperand(right);
  int32_t sa = int32_t(a), sb = int32_t(b);
  uint32_t result = 0;
  switch (c) {
    case '+': result = a + b; break;
    case '-': result = a - b; break;
    case '*': result = a * b; break;
    // INT32_MIN / -1 wraps to INT32_MIN (its remainder is 0) instead of
    // trapping.
    case '/': result = sb == 0 ? 0 : (sb == -1 ? 0u - a : uint32_t(sa / sb)); break;
    case '%': result = sb == 0 || sb == -1 ? 0 : uint32_t(sa % sb); break;
  }
  return NewText(ZelItoa(int32_t(result)));
}

char* FceRand(GlobalData* g, const ParamItem* params) {
  const char* p0 = Param(params, 0);
  int64_t n = p0 ? ZelAtoi(p0) : 0;
  if (n < 0) n = 0;
  // k is 1/32767 in single precision, slightly below the exact value, so
  // r = 32767 still gives n and never n + 1.
  const float k = 1.0f / 32767.0f;
  double r = double(RandNext(g));
  return NewText(std::to_string(int64_t(double(n + 1) * r * double(k))));
}
