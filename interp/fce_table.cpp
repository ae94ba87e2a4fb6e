// The function table of substitution: one row per function name, compared
// case-insensitively, in this order. A row whose handler is null leaves the
// call in the line as written.
#include "internal.h"

#define FCE_PENDING nullptr

const FceEntry kFceTable[] = {
    // name                handler
    {"LTRIM",             FceLTrim},             // leading white space removed
    {"RTRIM",             FceRTrim},             // trailing white space removed
    {"MID",               FceMid},               // part of a text
    {"LEFT",              FceLeft},              // first characters
    {"RIGHT",             FceRight},             // last characters
    {"ToLower",           FceToLower},           // lower case (write-back)
    {"ToUpper",           FceToUpper},           // upper case (write-back)
    {"GetCfgValue",       FceGetCfgValue},       // settings file value
    {"FINDCHR",           FceFindChr},           // position of a part
    {"FINDSTR",           FceFindStr},           // position of a part
    {"INCR",              FceIncr},              // value + 1 (write-back)
    {"STRLEN",            FceStrLen},            // length in bytes
    {"UNIQ",              FceUniq},              // distinct words
    {"GetIndex",          FceGetIndex},          // current row of a table
    {"ExistFile",         FceExistFile},         // file readable
    {"DECR",              FceDecr},              // value - 1 (write-back)
    {"Compute",           FceCompute},           // integer arithmetic
    {"RAND",              FceRand},              // pseudo-random number
    {"PARSE",             FceParse},             // text into symbols
    {"FNMerge",           FceFNMerge},           // file path from parts
    {"GetServerVariable", FceGetServerVariable}, // host variable
    {"GetDriveType",      FceGetDriveType},      // kind of drive
    {"GetSortorder",      FceGetSortorder},      // collation locale
    {"Translate",         FceTranslate},         // characters or code pages (write-back)
};
const int kFceTableSize = sizeof(kFceTable) / sizeof(kFceTable[0]);
