// The function table of substitution: one row per function name, compared
// case-insensitively, in this order. A row whose handler is null leaves the
// call in the line as written. Substitution (subst.cpp) runs each handler
// guarded under its row's label.
#include "internal.h"

// clang-format off
const FceEntry kFceTable[] = {
    // name                handler               label                   text result
    {"LTRIM",             FceLTrim,             "FceLTrim",             true }, // leading white space removed
    {"RTRIM",             FceRTrim,             "FceRTrim",             true }, // trailing white space removed
    {"MID",               FceMid,               "FceMid",               true }, // part of a text
    {"LEFT",              FceLeft,              "FceLeft",              true }, // first characters
    {"RIGHT",             FceRight,             "FceRight",             true }, // last characters
    {"ToLower",           FceToLower,           "FceToLower",           true }, // lower case (write-back)
    {"ToUpper",           FceToUpper,           "FceToUpper",           true }, // upper case (write-back)
    {"GetCfgValue",       FceGetCfgValue,       "FceGetCfgValue",       true }, // settings file value
    {"FINDCHR",           FceFindChr,           "FceFindChr",           false}, // position of a part
    {"FINDSTR",           FceFindStr,           "FceFindStr",           false}, // position of a part
    {"INCR",              FceIncr,              "FceIncr",              false}, // value + 1 (write-back)
    {"STRLEN",            FceStrLen,            "FceStrLen",            false}, // length in bytes
    {"UNIQ",              FceUniq,              "FceUniq",              true }, // distinct words
    {"GetIndex",          FceGetIndex,          "FceGetIndex",          false}, // current row of a table
    {"ExistFile",         FceExistFile,         "FceExistFile",         false}, // file readable
    {"DECR",              FceDecr,              "FceDecr",              false}, // value - 1 (write-back)
    {"Compute",           FceCompute,           "FceCompute",           false}, // integer arithmetic
    {"RAND",              FceRand,              "FceRand",              false}, // pseudo-random number
    {"PARSE",             FceParse,             "FceParse",             false}, // text into symbols
    {"FNMerge",           FceFNMerge,           "FceFNMerge",           true }, // file path from parts
    {"GetServerVariable", FceGetServerVariable, "FceGetServerVariable", true }, // host variable
    {"GetDriveType",      FceGetDriveType,      "FceGetDriveType",      false}, // kind of drive
    {"GetSortorder",      FceGetSortorder,      "FceGetSortorder",      true }, // collation locale
    {"Translate",         FceTranslate,         "FceTranslate",         true }, // characters or code pages (write-back)
};
// clang-format on
const int kFceTableSize = sizeof(kFceTable) / sizeof(kFceTable[0]);
