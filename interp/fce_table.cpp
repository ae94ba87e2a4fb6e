// The function table of substitution: one row per function name, compared
// case-insensitively, in this order. A row whose handler is null leaves the
// call in the line as written.
#include "internal.h"

#define FCE_PENDING nullptr

const FceEntry kFceTable[] = {
    // name                handler
    {"LTRIM",             FCE_PENDING},  // leading white space removed
    {"RTRIM",             FCE_PENDING},  // trailing white space removed
    {"MID",               FCE_PENDING},  // part of a text
    {"LEFT",              FCE_PENDING},  // first characters
    {"RIGHT",             FCE_PENDING},  // last characters
    {"ToLower",           FCE_PENDING},  // lower case (write-back)
    {"ToUpper",           FCE_PENDING},  // upper case (write-back)
    {"GetCfgValue",       FCE_PENDING},  // settings file value
    {"FINDCHR",           FCE_PENDING},  // position of a part
    {"FINDSTR",           FCE_PENDING},  // position of a part
    {"INCR",              FCE_PENDING},  // value + 1 (write-back)
    {"STRLEN",            FCE_PENDING},  // length in bytes
    {"UNIQ",              FCE_PENDING},  // distinct words
    {"GetIndex",          FCE_PENDING},  // current row of a table
    {"ExistFile",         FCE_PENDING},  // file readable
    {"DECR",              FCE_PENDING},  // value - 1 (write-back)
    {"Compute",           FCE_PENDING},  // integer arithmetic
    {"RAND",              FCE_PENDING},  // pseudo-random number
    {"PARSE",             FCE_PENDING},  // text into symbols
    {"FNMerge",           FCE_PENDING},  // file path from parts
    {"GetServerVariable", FCE_PENDING},  // host variable
    {"GetDriveType",      FCE_PENDING},  // kind of drive
    {"GetSortorder",      FCE_PENDING},  // collation locale
    {"Translate",         FCE_PENDING},  // characters or code pages (write-back)
};
const int kFceTableSize = sizeof(kFceTable) / sizeof(kFceTable[0]);
