// The command table of the page loop: one row per command word, compared
// case-insensitively and as a whole, in this order. A row whose handler is
// null sends its lines to UsrCommand.
#include "internal.h"

// Handlers built in the files of the file, date, output and host-hook
// commands; a null row until those exist.
#define CMD_PENDING nullptr

const CmdEntry kCmdTable[] = {
    // word            kind               handler          flag
    {"#IFDEF",        CmdKind::kHandler, CmdIfdef,        0},  // rest runs when defined
    {"#IFNDEF",       CmdKind::kHandler, CmdIfndef,       0},  // rest runs when undefined
    {"#IF",           CmdKind::kHandler, CmdIf,           0},  // comparison
    {"#GOTO",         CmdKind::kHandler, CmdGoto,         0},  // forward jump
    {"#DEFINE",       CmdKind::kHandler, CmdDefine,       0},  // variable
    {"#UNDEF",        CmdKind::kHandler, CmdUndef,        0},  // clear a symbol
    {"#CONST",        CmdKind::kHandler, CmdDefine,       1},  // constant
    {"#DUMP",         CmdKind::kHandler, CmdDump,         0},  // symbols as a table
    {"#PREPARE",      CmdKind::kHandler, CmdPrepare,      0},  // text into a table
    {"#PREPDIR",      CmdKind::kHandler, CmdPrepdir,      0},  // directory listing
    {"#PREPFILE",     CmdKind::kHandler, CmdPrepfile,     0},  // lines of a file
    {"#PREPINFOR",    CmdKind::kHandler, CmdPrepinfor,    0},  // record file
    {"#INCLUDE",      CmdKind::kHandler, CmdInclude,      0},  // run a template
    {"#LOADINFO",     CmdKind::kHandler, CmdLoadInfo,     0},  // host: collections
    {"#PROFREMOVE",   CmdKind::kHandler, CmdProfRemove,   0},  // host: profiles
    {"#PROFSAVE",     CmdKind::kHandler, CmdProfSave,     0},  // host: profiles
    {"#PROFLIST",     CmdKind::kHandler, CmdProfList,     0},  // host: profiles
    {"#QUERY",        CmdKind::kHandler, CmdQuery,        0},  // host: search
    {"#BLOCKQUERY",   CmdKind::kHandler, CmdBlockQuery,   0},  // host: search
    {"#DOC",          CmdKind::kHandler, CmdDoc,          0},  // host: document
    {"#DO",           CmdKind::kHandler, CmdDo,           0},  // loop over a table
    {"#WHILE",        CmdKind::kHandler, CmdWhile,        0},  // loop on a symbol
    {"#BREAK",        CmdKind::kBreak,   nullptr,         0},  // end this run
    {"#SRAND",        CmdKind::kHandler, CmdSrand,        0},  // seed RAND
    {"#SETINDEX",     CmdKind::kHandler, CmdSetindex,     0},  // first row of a table
    {"#PutCfgValue",  CmdKind::kHandler, CmdPutCfgValue,  0},  // write a settings file
    {"#FNSplit",      CmdKind::kHandler, CmdFNSplit,      0},  // split a file name
    {"#TRACE",        CmdKind::kHandler, CmdTrace,        0},  // echo lines
    {"#NSUB",         CmdKind::kHandler, CmdNSub,         0},  // nested substitution
    {"#TODATE",       CmdKind::kHandler, CmdTodate,       1},  // date into symbols
    {"#DIFFDATE",     CmdKind::kHandler, CmdTodate,       0},  // difference of dates
    {"#OUTPUT",       CmdKind::kHandler, CmdOutput,       0},  // output file
    {"#SETSORTORDER", CmdKind::kHandler, CmdSetSortorder, 0},  // collation locale
    {"#HEADER",       CmdKind::kHandler, CmdHeader,       0},  // header mode
    {"#LOG",          CmdKind::kHandler, CmdLog,          0},  // log file line
    {"#SLEEP",        CmdKind::kHandler, CmdSleep,        0},  // wait
    {"#REM",          CmdKind::kRem,     nullptr,         0},  // comment
};
const int kCmdTableSize = sizeof(kCmdTable) / sizeof(kCmdTable[0]);
