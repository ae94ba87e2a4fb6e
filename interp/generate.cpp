// The page loop: GeneratePage turns a template name into a two-line program
// and GeneratePageDo runs a list of lines, substituting each one and then
// writing it as page text or running it as a command.
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "internal.h"

namespace {

constexpr int kCommandWordMax = 18;  // characters behind "#"

bool TablesMissing(GlobalData* g, const char* who) {
  const char* missing = !g->symbTable   ? "symbTable"
                        : !g->tabRepeat ? "tabRepeat"
                        : !g->tabTempl  ? "tabTempl"
                                        : nullptr;
  if (!missing) return false;
  Message(g, std::string("ERR ") + who + ": globalData->" + missing + " je NULL!!!");
  return true;
}

const char* SkipSpace(const char* p) {
  while (*p && ZelIsSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

constexpr auto kWordChars = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[size_t(c)] =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
  return t;
}();

bool IsWordChar(char c) { return kWordChars[static_cast<unsigned char>(c)]; }

const CmdEntry* FindCommand(const char* word, size_t n) {
  static const auto* index =  // lives until exit
      new WordIndex<CmdEntry>(kCmdTable, kCmdTableSize, [](const CmdEntry& e) { return e.word; });
  return index->Find(word, n);
}

enum class Dispatch { kDone, kRewritten, kBreak };

// Runs one (substituted) line once.
Dispatch DispatchLine(GlobalData* g, ZelString* buffer, LoopState* loop) {
  const char* text = buffer->text ? buffer->text : "";
  const char* p = SkipSpace(text);
  uint32_t at = uint32_t(p - text);
  if (*p == '#' && (p[1] == 'L' || p[1] == 'l') && ZelStrNICmp(p, "#LAB", 4) == 0)
    return RunCommand(g, kLabEntry, buffer, at + 4, loop) ? Dispatch::kDone : Dispatch::kRewritten;
  if (loop->label->length) return Dispatch::kDone;
  if (*p != '#') {
    GuardedVoid(g, "CmdText", 1, [&] {
      // The line is done with: where its buffer has room, the line feed
      // goes out with it in one call.
      if (buffer->text && buffer->length < buffer->capacity) {
        buffer->text[buffer->length] = '\n';
        buffer->text[buffer->length + 1] = 0;
        Output(g, buffer->text);
        buffer->text[buffer->length] = 0;
      } else {
        Output(g, text);
        Output(g, "\n");
      }
    });
    return Dispatch::kDone;
  }
  size_t n = 1;
  while (n <= size_t(kCommandWordMax) && IsWordChar(p[n])) ++n;
  uint32_t offset = at + uint32_t(n);
  const CmdEntry* entry = FindCommand(p, n);
  int32_t result;
  if (entry && entry->kind == CmdKind::kBreak) return Dispatch::kBreak;
  if (entry && entry->kind == CmdKind::kRem) return Dispatch::kDone;
  if (entry && entry->handler)
    result = RunCommand(g, *entry, buffer, offset, loop);
  else
    result = UsrCommand(g, buffer, offset);
  return result ? Dispatch::kDone : Dispatch::kRewritten;
}

// Room on the stack for what a command reads: most parameter lists and
// words are short, and a command is done with them when it returns.
struct ArgumentRoom {
  alignas(ParamItem) char params[512];
  char words[2][64];
};

// Reads what the row asks for into the call; false when a required part is
// missing or empty.
bool ReadArguments(GlobalData* g, CmdCall* call, ArgumentRoom* room) {
  const CmdEntry& e = *call->entry;
  const char* text = call->line->text;
  if (e.args == CmdArgs::kList) {
    call->params = GetParamTabIn(g, text, &call->offset, e.count, e.listFlags, room->params,
                                 sizeof room->params);
    for (int i = 0; i < e.required; ++i) {
      const char* value = call->params ? call->params[i].value : nullptr;
      if (!value || (i < e.nonEmpty && !value[0])) return false;
    }
  } else if (e.args == CmdArgs::kWords) {
    // GetSymb gives an empty word at the end of the line: only a failed
    // allocation leaves a word missing.
    for (int i = 0; i < e.count && i < int(std::size(call->words)); ++i) {
      call->words[i] = GetSymbIn(g, text, &call->offset, room->words[i], sizeof room->words[i]);
      if (!call->words[i] && i < e.required) return false;
    }
  }
  return true;
}

}  // namespace

int32_t RunCommand(GlobalData* g, const CmdEntry& entry, ZelString* line, uint32_t offset,
                   LoopState* loop) {
  CmdCall call{line, offset, loop, &entry, nullptr, {nullptr, nullptr}};
  ArgumentRoom room;
  int32_t result = Guarded<int32_t>(g, entry.label, 1, 1, [&]() -> int32_t {
    if (!ReadArguments(g, &call, &room)) {
      BadCommand(g, entry.bad ? entry.bad : "", line);
      return 1;
    }
    return entry.handler(g, &call);
  });
  if (reinterpret_cast<char*>(call.params) != room.params) std::free(call.params);
  for (int i = 0; i < 2; ++i)
    if (call.words[i] != room.words[i]) std::free(call.words[i]);
  return result;
}

int32_t GeneratePageDo(GlobalData* g, ZelList* lines) { return GeneratePageRun(g, lines, nullptr); }

int32_t GeneratePageRun(GlobalData* g, ZelList* lines, const PreparedTemplate* prepared) {
  if (!g) return 1;
  if (TablesMissing(g, "GeneratePageDo")) return 1;
  if (!lines) return -1;
  if (g->depth >= kIncludeDepthMax) {
    if (!g->depthReported) {
      g->depthReported = 1;
      Message(g, "GeneratePageDo: ERROR nesting deeper than " + std::to_string(kIncludeDepthMax) +
                     " runs (a template that includes itself?), the rest is skipped<BR>");
    }
    return -1;
  }
  // Nested loops and includes multiply: two self-includes a line would
  // double the work at every level. The record's runs are bounded as a whole.
  if (g->runs >= g->maxRuns) {
    if (g->runs++ == g->maxRuns)
      Message(g, "GeneratePageDo: ERROR more than " + std::to_string(g->maxRuns) +
                     " runs of lines in one page, the rest is skipped<BR>");
    return -1;
  }
  ++g->runs;
  // Runs at one level follow each other, so they can share its buffers: a
  // loop over a table then allocates nothing for its lines after the first
  // pass.
  if (!g->runBuffers)
    g->runBuffers =
        static_cast<ZelString*>(ZelCalloc(2 * size_t(kIncludeDepthMax), sizeof(ZelString)));
  if (!g->runBuffers) {
    Message(g, "GeneratePageDo: ERROR " ZEL_NO_MEM);
    return -1;
  }
  ZelString& buffer = g->runBuffers[2 * size_t(g->depth)];
  ZelString& label = g->runBuffers[2 * size_t(g->depth) + 1];
  if (!ZelStringSet(&label, "")) {
    Message(g, "GeneratePageDo: ERROR " ZEL_NO_MEM);
    return -1;
  }
  ++g->depth;
  int32_t result = Guarded<int32_t>(g, "GeneratePageDo", 1, -1, [&]() -> int32_t {
    int32_t position = ZelListFirst(lines);
    LoopState loop{&label, lines, &position};
    while (position >= 0 && !g->stopRequested) {
      const int32_t index = position;
      auto* text = static_cast<const char*>(ZelListNext(lines, &position));
      // A definition of a quoted text is stored as the line would store
      // it: substituting the line would change nothing in it, and the
      // command reads the name and the text that are known already. A
      // remark with nothing in it to substitute does nothing at all.
      if (prepared && !label.length && !g->trace && size_t(index) < prepared->definitionOf.size()) {
        const int32_t d = prepared->definitionOf[size_t(index)];
        if (d != -1 && text == prepared->text.c_str() + prepared->lineStarts[size_t(index)]) {
          if (d == PreparedTemplate::kInertLine) continue;
          const PreparedTemplate::Definition& def = prepared->definitions[size_t(d)];
          const char* base = prepared->text.c_str();
          // (A #SETSORTORDER of this run may have changed the folding.)
          if (prepared->keysFolding == TabSymbFolding())
            TabSymbAddKey(g, prepared->keys.c_str() + def.keyAt, def.nameLength, def.crc,
                          base + def.valueAt, def.valueLength, def.isConst ? 1 : 0);
          else
            TabSymbAddN(g, base + def.nameAt, def.nameLength, base + def.valueAt, def.valueLength,
                        def.isConst ? 1 : 0);
          continue;
        }
      }
      // While a #GOTO looks for its label, only a #LAB line is read.
      if (label.length) {
        const char* p = text;
        while (*p && ZelIsSpace(static_cast<unsigned char>(*p))) ++p;
        if (!(p[0] == '#' && (p[1] == 'L' || p[1] == 'l') && ZelStrNICmp(p, "#LAB", 4) == 0))
          continue;
      }
      if (!ZelStringSet(&buffer, text)) {
        Message(g, "GeneratePageDo: ERROR " ZEL_NO_MEM);
        continue;
      }
      if (!label.length) {
        if (g->trace) {
          Output(g, "<!-- ***CMD: ");
          Output(g, buffer.text);
          Output(g, " -->\n");
        }
        TabSymbSubstLine(g, &buffer);
      }
      for (;;) {
        uint32_t before = buffer.length;
        Dispatch d = DispatchLine(g, &buffer, &loop);
        if (d == Dispatch::kBreak) return 1;
        // A rewritten line is examined again; it must have become shorter,
        // so that a host command that rewrites without end cannot hang.
        if (d == Dispatch::kDone || buffer.length >= before) break;
      }
    }
    return 0;
  });
  --g->depth;
  return result;
}

void GeneratePage(GlobalData* g, const char* templatePath) {
  if (!g || TablesMissing(g, "GeneratePage")) return;
  // A page before it on this thread may have chosen another sort order.
  ResetPageLocale();
  GuardedVoid(g, "GeneratePage", 1, [&] {
    ZelList* page = ZelListNew(10);
    if (!page) {
      Message(g, "GeneratePage: ERROR " ZEL_NO_MEM);
      return;
    }
    for (RepeatTab** t = g->tabRepeat->tabs; t && *t; ++t) {
      RepeatTab* tab = *t;
      if (!tab->rows || !tab->rows[0]) continue;
      int32_t count = 0;
      while (tab->rows[count]) ++count;
      tab->curRow = tab->firstRow;
      if (tab->firstRow >= 0 && tab->firstRow < count)
        TabRepeatSetRow(g, tab->colNames, tab->rows[tab->firstRow]);
    }
    bool listed = !(g->pageProlog && g->pageProlog[0]) || ZelListAppend(page, g->pageProlog) >= 0;
    const char* path = templatePath ? templatePath : "";
    const char* dir = TabSymbGet(g, "$TemplateBox", g->templDir);
    std::string include = std::string("#INCLUDE (") + path + ") Template file \"" + path +
                          "\" not found on \"" + (dir ? dir : "") + "\"";
    if (listed && ZelListAppend(page, include.data()) >= 0)
      GeneratePageDo(g, page);
    else
      Message(g, "GeneratePage: ERROR " ZEL_NO_MEM);
    ZelListFree(page);
  });
}

ZelList* GeneratePageSubDone(GlobalData* g, ZelList* lines, int32_t* position,
                             const char* blockName) {
  return Guarded<ZelList*>(g, "GeneratePageSubDone", 1, nullptr, [&]() -> ZelList* {
    ZelList* block = ZelListNew(10);
    if (!block) Message(g, "GeneratePageSubDone: ERROR " ZEL_NO_MEM);
    if (!position) return block;
    // Without memory for the block (or one of its lines) the block is still
    // taken out of the running list, and none of it runs.
    bool complete = block != nullptr;
    for (;;) {
      if (*position < 0) {
        Message(g, "GeneratePageSubDone: Chybi prikaz #DONE");
        ZelListFree(block);
        return nullptr;
      }
      auto* text = static_cast<char*>(ZelListNext(lines, position));
      if (!text) continue;
      const char* p = SkipSpace(text);
      if (p[0] == '#' && (p[1] == 'D' || p[1] == 'd') && ZelStrNICmp(p, "#DONE", 5) == 0) {
        alignas(ParamItem) char room[256];
        ParamItem* params = GetParamTabIn(g, text, nullptr, 1, 0, room, sizeof room);
        bool ends = !params || !params[0].value ||
                    ZelStrICmp(params[0].value, blockName ? blockName : "") == 0;
        if (reinterpret_cast<char*>(params) != room) std::free(params);
        if (ends) {
          if (complete) return block;
          ZelListFree(block);
          return nullptr;
        }
      }
      if (complete && ZelListAppend(block, text) < 0) {
        Message(g, "GeneratePageSubDone: ERROR " ZEL_NO_MEM);
        complete = false;
      }
    }
  });
}

int GeneratePageSubFree(GlobalData*, ZelList* block) {
  ZelListFree(block);
  return 0;
}

int32_t CmdLab(GlobalData*, CmdCall* call) {
  LoopState* loop = call->loop;
  if (loop && loop->label->length && ZelStrICmp(call->words[0], loop->label->text) == 0)
    ZelStringSet(loop->label, "");
  return 1;
}
