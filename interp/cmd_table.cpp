// The command table of the page loop: one row per command word, compared
// case-insensitively and as a whole, in this order. A row whose handler is
// null sends its lines to UsrCommand. The dispatcher (generate.cpp) reads
// what a row's args, count and listFlags ask for, checks required and
// nonEmpty, sends the bad-command message with the row's prefix, and runs
// the handler guarded under the row's label.
#include "internal.h"

namespace {

constexpr CmdArgs kNone = CmdArgs::kNone;
constexpr CmdArgs kList = CmdArgs::kList;
constexpr CmdArgs kWords = CmdArgs::kWords;
constexpr CmdKind kRun = CmdKind::kHandler;

}  // namespace

// clang-format off
const CmdEntry kCmdTable[] = {
    // word            kind           handler          flag label              args    count req nonEmpty flags bad-command prefix
    {"#IFDEF",        kRun,          CmdIfdef,        0, "CmdIfdef",        kList,  1, 1, 0, 0, "CmdIfdef: ERROR " ZEL_BAD_CMD},     // rest runs when defined
    {"#IFNDEF",       kRun,          CmdIfndef,       0, "CmdIfndef",       kList,  1, 1, 0, 0, "CmdIfndef - " ZEL_BAD_CMD},         // rest runs when undefined
    {"#IF",           kRun,          CmdIf,           0, "CmdIf",           kList,  3, 1, 0, 1, "CmdIf: ERROR " ZEL_BAD_CMD},        // comparison
    {"#GOTO",         kRun,          CmdGoto,         0, "CmdGoto",         kWords, 1, 1, 0, 0, "CmdGoto: ERROR " ZEL_BAD_CMD},      // forward jump
    {"#DEFINE",       kRun,          CmdDefine,       0, "CmdDefine",       kWords, 1, 1, 0, 0, "CmdDefine: ERROR " ZEL_BAD_CMD},    // variable
    {"#UNDEF",        kRun,          CmdUndef,        0, "CmdUndef",        kWords, 1, 1, 0, 0, "CmdUndef: ERROR " ZEL_BAD_CMD},     // clear a symbol
    {"#CONST",        kRun,          CmdDefine,       1, "CmdDefine",       kWords, 1, 1, 0, 0, "CmdDefine: ERROR " ZEL_BAD_CMD},    // constant
    {"#DUMP",         kRun,          CmdDump,         0, "CmdDump",         kWords, 1, 1, 0, 0, "CmdDump: ERROR " ZEL_BAD_CMD},      // symbols as a table
    {"#PREPARE",      kRun,          CmdPrepare,      0, "CmdPrepare",      kList,  4, 2, 1, 0, "CmdPrepare: ERROR " ZEL_BAD_CMD},   // text into a table
    {"#PREPDIR",      kRun,          CmdPrepdir,      0, "CmdPrepdir",      kList,  3, 2, 1, 0, "CmdPrepdir: ERROR " ZEL_BAD_CMD},   // directory listing
    {"#PREPFILE",     kRun,          CmdPrepfile,     0, "CmdPrepfile",     kList,  2, 2, 2, 0, "CmdPrepfile: ERROR " ZEL_BAD_CMD},  // lines of a file
    {"#PREPINFOR",    kRun,          CmdPrepinfor,    0, "CmdPrepinfor",    kList,  3, 3, 3, 0, "CmdPrepinfor: ERROR " ZEL_BAD_CMD}, // record file
    {"#INCLUDE",      kRun,          CmdInclude,      0, "CmdInclude",      kList,  1, 1, 0, 0, "CmdInclude: ERROR " ZEL_BAD_CMD},   // run a template
    {"#LOADINFO",     kRun,          CmdLoadInfo,     0, "CmdLoadInfo",     kNone,  0, 0, 0, 0, nullptr},                            // host: collections
    {"#PROFREMOVE",   kRun,          CmdProfRemove,   0, "CmdProfRemove",   kNone,  0, 0, 0, 0, nullptr},                            // host: profiles
    {"#PROFSAVE",     kRun,          CmdProfSave,     0, "CmdProfSave",     kNone,  0, 0, 0, 0, nullptr},                            // host: profiles
    {"#PROFLIST",     kRun,          CmdProfList,     0, "CmdProfList",     kNone,  0, 0, 0, 0, nullptr},                            // host: profiles
    {"#QUERY",        kRun,          CmdQuery,        0, "CmdQuery",        kNone,  0, 0, 0, 0, nullptr},                            // host: search
    {"#BLOCKQUERY",   kRun,          CmdBlockQuery,   0, "CmdBlockQuery",   kNone,  0, 0, 0, 0, nullptr},                            // host: search
    {"#DOC",          kRun,          CmdDoc,          0, "CmdDoc",          kNone,  0, 0, 0, 0, nullptr},                            // host: document
    {"#DO",           kRun,          CmdDo,           0, "CmdDo",           kList,  2, 1, 1, 0, "CmdDo: ERROR " ZEL_BAD_CMD},        // loop over a table
    {"#WHILE",        kRun,          CmdWhile,        0, "CmdWhile",        kList,  1, 1, 0, 0, "CmdWhile: ERROR " ZEL_BAD_CMD},     // loop on a symbol
    {"#BREAK",        CmdKind::kBreak, nullptr,       0, nullptr,           kNone,  0, 0, 0, 0, nullptr},                            // end this run (the loop)
    {"#SRAND",        kRun,          CmdSrand,        0, "CmdSrand",        kList,  1, 0, 0, 0, nullptr},                            // seed RAND
    {"#SETINDEX",     kRun,          CmdSetindex,     0, "CmdSetindex",     kWords, 2, 2, 0, 0, "ERROR CmdSetindex - " ZEL_BAD_CMD}, // first row of a table
    {"#PutCfgValue",  kRun,          CmdPutCfgValue,  0, "CmdPutCfgValue",  kList,  4, 4, 0, 0, "CmdPutCfgValue: ERROR " ZEL_BAD_CMD}, // write a settings file
    {"#FNSplit",      kRun,          CmdFNSplit,      0, "CmdFNSplit",      kList,  5, 1, 0, 0, "FNSplit: ERROR " ZEL_BAD_CMD},      // split a file name
    {"#TRACE",        kRun,          CmdTrace,        0, "CmdTrace",        kWords, 1, 0, 0, 0, nullptr},                            // echo lines
    {"#NSUB",         kRun,          CmdNSub,         0, "CmdNSub",         kWords, 1, 0, 0, 0, nullptr},                            // nested substitution
    {"#TODATE",       kRun,          CmdTodate,       1, "CmdTodate",       kList,  2, 1, 0, 0, "CmdTodate: ERROR " ZEL_BAD_CMD},    // date into symbols
    {"#DIFFDATE",     kRun,          CmdTodate,       0, "CmdTodate",       kList,  2, 1, 0, 0, "CmdTodate: ERROR " ZEL_BAD_CMD},    // difference of dates
    {"#OUTPUT",       kRun,          CmdOutput,       0, "CmdOutput",       kWords, 2, 0, 0, 0, nullptr},                            // output file
    {"#SETSORTORDER", kRun,          CmdSetSortorder, 0, "CmdSetSortorder", kWords, 1, 0, 0, 0, nullptr},                            // collation locale
    {"#HEADER",       kRun,          CmdHeader,       0, "CmdHeader",       kWords, 1, 0, 0, 0, nullptr},                            // header mode
    {"#LOG",          kRun,          CmdLog,          0, "CmdLog",          kNone,  0, 0, 0, 0, nullptr},                            // log file line
    {"#SLEEP",        kRun,          CmdSleep,        0, "CmdSleep",        kWords, 1, 0, 0, 0, nullptr},                            // wait
    {"#REM",          CmdKind::kRem, nullptr,         0, nullptr,           kNone,  0, 0, 0, 0, nullptr},                            // comment (the loop)
};
// clang-format on
const int kCmdTableSize = sizeof(kCmdTable) / sizeof(kCmdTable[0]);

const CmdEntry kLabEntry = {
    "#LAB", kRun, CmdLab, 0, "CmdLab", kWords, 1, 1, 0, 0, "CmdLab: ERROR " ZEL_BAD_CMD};
