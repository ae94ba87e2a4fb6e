// The template table: template files loaded once per record and split into
// lines that point into the file's text.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "internal.h"

namespace {

constexpr size_t kUnknownSizeBuffer = 100000;

// Reads the file the way a text-mode read does: a carriage return directly
// before a line feed is dropped. Null when the file cannot be opened or is
// not a regular file (a folder would read as an empty template); *noMemory
// tells the two apart.
char* ReadTemplateFile(const std::string& path, size_t* length, bool* noMemory) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  uintmax_t fileSize = std::filesystem::file_size(path, ec);
  size_t limit = ec ? kUnknownSizeBuffer : size_t(fileSize) + 2;
  char* buffer = static_cast<char*>(ZelMalloc(limit + 1));
  if (!buffer) {
    *noMemory = true;
    return nullptr;
  }
  in.read(buffer, std::streamsize(limit));
  size_t got = size_t(in.gcount());
  size_t out = 0;
  for (size_t i = 0; i < got; ++i) {
    if (buffer[i] == '\r' && i + 1 < got && buffer[i + 1] == '\n') continue;
    buffer[out++] = buffer[i];
  }
  buffer[out] = 0;
  *length = out;
  return buffer;
}

}  // namespace

TemplItem** TabTemplInit(GlobalData* g) {
  return Guarded<TemplItem**>(g, "TabTemplInit", 1, nullptr, [&]() -> TemplItem** {
    auto** table = static_cast<TemplItem**>(ZelCalloc(kTemplSlots, sizeof(TemplItem*)));
    if (!table) Message(g, "ERROR TabTemplInit: " ZEL_NO_MEM);
    return table;
  });
}

ZelList* TabTemplGet(GlobalData* g, const char* name) {
  if (!g || !g->tabTempl || !name) return nullptr;
  for (int i = 0; i < kTemplSlots && g->tabTempl[i]; ++i)
    if (ZelStrICmp(g->tabTempl[i]->name, name) == 0) return g->tabTempl[i]->lines;
  return nullptr;
}

ZelList* TabTemplAdd(GlobalData* g, const char* name) {
  if (!g || !g->tabTempl || !name) return nullptr;
  return Guarded<ZelList*>(g, "TabTemplAdd", 1, nullptr, [&]() -> ZelList* {
    const char* dir = TabSymbGet(g, "$TemplateBox", g->templDir);
    if (!dir) return nullptr;
    std::string path = std::string(dir) + name;
    for (char& c : path)
      if (c == '\\') c = '/';
    if (std::strstr(name, "..")) {
      Message(g, "ERROR TabTemplAdd: Relative path is not accepted");
      return nullptr;
    }
    int slot = 0;
    while (slot < kTemplSlots - 1 && g->tabTempl[slot]) ++slot;
    size_t length = 0;
    bool noMemory = false;
    char* text = ReadTemplateFile(path, &length, &noMemory);
    if (!text && !noMemory) return nullptr;
    ZelList* lines = text ? ZelListNew(1000) : nullptr;
    auto* item = static_cast<TemplItem*>(ZelCalloc(1, sizeof(TemplItem)));
    char* nameCopy = ZelStrDup(name);
    bool split = text && lines;
    if (split) {
      // A backslash at a line end joins the two lines with two blanks.
      for (size_t i = 0; i + 1 < length; ++i)
        if (text[i] == '\\' && text[i + 1] == '\n') text[i] = text[i + 1] = ' ';
      char* start = text;
      for (size_t i = 0; split && i < length; ++i) {
        if (text[i] != '\n') continue;
        text[i] = 0;
        split = ZelListAppend(lines, start) >= 0;
        start = text + i + 1;
      }
      split = split && ZelListAppend(lines, start) >= 0;
    }
    // The last slot stays null: it ends the table. A template missing some
    // of its lines is not kept.
    if (!split || !item || !nameCopy || slot >= kTemplSlots - 1) {
      std::free(text);
      ZelListFree(lines);
      std::free(item);
      std::free(nameCopy);
      Message(g, "ERROR TabTemplAdd: " ZEL_NO_MEM);
      return nullptr;
    }
    *item = TemplItem{nameCopy, lines, text};
    g->tabTempl[slot] = item;
    return lines;
  });
}

ZelList* TabTemplGetOrAdd(GlobalData* g, const char* name) {
  ZelList* lines = TabTemplGet(g, name);
  return lines ? lines : TabTemplAdd(g, name);
}

void TabTemplFree(GlobalData* g, TemplItem** table) {
  if (!table) return;
  GuardedVoid(g, "TabTemplFree", 1, [&] {
    for (int i = 0; i < kTemplSlots && table[i]; ++i) {
      std::free(table[i]->name);
      std::free(table[i]->text);
      ZelListFree(table[i]->lines);
      std::free(table[i]);
    }
    std::free(table);
  });
}
