// The query-string parser: the input is a query string (cut at its first
// zero byte, as a request line would give it), turned into the symbols of a
// page record. The last part "name=value" must leave its value at the end
// of the symbol of that name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "interp.h"

namespace {

void Quiet(GlobalData*, const char*) {}
const HostFunctions kQuietHost = {Quiet, Quiet, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string query(reinterpret_cast<const char*>(data), size);
  query.resize(query.find('\0') == std::string::npos ? query.size() : query.find('\0'));
  GlobalData* page = GlobalDataInit(nullptr);
  if (!page) return 0;
  page->hostFunctions = &kQuietHost;
  QueryToSymbols(page, query.c_str());
  // The last part is the latest value of its name: the symbol ends with it.
  std::string last = query.substr(query.rfind('&') == std::string::npos ? 0 : query.rfind('&') + 1);
  size_t eq = last.find('=');
  // Longer names are refused with a message.
  if (eq != std::string::npos && eq > 0 && eq <= size_t(kSymbNameMax)) {
    std::string value = UrlDecodeValue(last.c_str() + eq + 1);
    value.resize(std::strlen(value.c_str()));
    std::string_view symbol(TabSymbGet(page, last.substr(0, eq).c_str(), ""));
    if (symbol.size() < value.size() || symbol.substr(symbol.size() - value.size()) != value)
      std::abort();
  }
  GlobalDataFree(page);
  std::free(page);
  return 0;
}
