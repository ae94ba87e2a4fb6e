// The function table of substitution: one row per function name, compared
// case-insensitively, in this order. A row whose handler is null leaves the
// call in the line as written.
#include "internal.h"

#define FCE_PENDING nullptr

const FceEntry kFceTable[] = {
    // name                handler               text result
    {"LTRIM",             FceLTrim,             true }, // leading white space removed
    {"RTRIM",             FceRTrim,             true }, // trailing white space removed
    {"MID",               FceMid,               true }, // part of a text
    {"LEFT",              FceLeft,              true }, // first characters
    {"RIGHT",             FceRight,             true }, // last characters
    {"ToLower",           FceToLower,           true }, // lower case (write-back)
    {"ToUpper",           FceToUpper,           true }, // upper case (write-back)
    {"GetCfgValue",       FceGetCfgValue,       true }, // settings file value
    {"FINDCHR",           FceFindChr,           false}, // position of a part
    {"FINDSTR",           FceFindStr,           false}, // position of a part
    {"INCR",              FceIncr,              false}, // value + 1 (write-back)
    {"STRLEN",            FceStrLen,            false}, // length in bytes
    {"UNIQ",              FceUniq,              true }, // distinct words
    {"GetIndex",          FceGetIndex,          false}, // current row of a table
    {"ExistFile",         FceExistFile,         false}, // file readable
    {"DECR",              FceDecr,              false}, // value - 1 (write-back)
    {"Compute",           FceCompute,           false}, // integer arithmetic
    {"RAND",              FceRand,              false}, // pseudo-random number
    {"PARSE",             FceParse,             false}, // text into symbols
    {"FNMerge",           FceFNMerge,           true }, // file path from parts
    {"GetServerVariable", FceGetServerVariable, true }, // host variable
    {"GetDriveType",      FceGetDriveType,      false}, // kind of drive
    {"GetSortorder",      FceGetSortorder,      true }, // collation locale
    {"Translate",         FceTranslate,         true }, // characters or code pages (write-back)
};
const int kFceTableSize = sizeof(kFceTable) / sizeof(kFceTable[0]);
