// Text rules of the engine bridge that need no engine and no page: the path
// rule, the date template, the argument lists of the host commands, and the
// small conversions the search symbols use. Pure functions of their inputs.
#ifndef RORARO_FULLTEXT_BRIDGE_BRIDGE_TEXT_H
#define RORARO_FULLTEXT_BRIDGE_BRIDGE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Resolves `path` against the folder `base` (given without a trailing
// separator). A path that starts with "/" or "\", or whose second character
// is ":", is absolute and comes back unchanged. Leading "../" parts climb
// from the end of base, leading "./" parts are dropped, and a remaining
// relative path is joined to base with "/". An empty base gives "" for a
// relative path ("nothing": callers then keep what they had).
std::string ResolvePath(const std::string& base, const std::string& path);

// The engine's date template for a short date format written with d, M, y
// and g ("M/d/yyyy" gives "${m0}/${d0}/${yyyy}").
std::string DateTemplateFromShortFormat(const std::string& format);
// A C library date format ("%m/%d/%Y") written as a short date format
// ("MM/dd/yyyy"); conversions without a date meaning are dropped.
std::string ShortFormatFromStrftime(const std::string& format);
// The date template of the user's locale (LC_TIME of the environment, the
// "C" locale when it cannot be loaded). Thread-safe.
std::string LocaleDateTemplate();

// The argument list of a host command line.
struct CommandArgs {
  bool hasList = false;   // the line has a "("
  bool readable = false;  // the list could be read (no quote left open)
  std::vector<std::string> args;
  // For argument i, the symbol it names when it was written unquoted as
  // "$name" (in a template, "$$name": passed by name), else "". Such an
  // argument is that symbol's value once ResolveByName has run.
  std::vector<std::string> symbols;
  // What the error comment shows of the line: from the first "(" through the
  // first argument; the whole rest of the line when no argument was read;
  // nothing when the line has no "(".
  std::string echo;
  // Argument i, or "" when it was not given.
  const std::string& Arg(size_t i) const;
  bool Given(size_t i) const { return i < args.size() && !args[i].empty(); }
  bool ByName(size_t i) const { return i < symbols.size() && !symbols[i].empty(); }
};

// Reads the list behind the first "(" up to the next ")" (a backslash makes
// the next character ordinary): arguments separated by commas, commas and
// white space skipped before each, quoted with " or ' (commas kept inside),
// unquoted ones cut at the next comma with trailing white space removed;
// escapes \a \b \f \n \r \t \v, \xHH and \ooo give their bytes, a backslash
// before any other character gives that character.
// An unquoted argument that begins with "$" names a symbol (see symbols).
CommandArgs ParseCommandArgs(const std::string& line);

// Replaces every argument passed by name with lookup(name), or "" (not
// given) when lookup returns null. The echo keeps the list as written, so an
// error comment never shows a value that came by name.
template <class Lookup>
void ResolveByName(CommandArgs* list, Lookup lookup) {
  for (size_t i = 0; i < list->args.size(); ++i) {
    if (!list->ByName(i)) continue;
    const char* value = lookup(list->symbols[i]);
    list->args[i] = value ? value : "";
  }
}

// Drops trailing bytes of code 32 or less; a carriage return or line feed
// left inside becomes a space.
std::string TrimKey(const std::string& text);

// Leading white space, an optional sign and decimal digits; 0 for a text that
// does not start so (or null). Clamped to the 32-bit range.
int32_t ReadDecimal(const char* text);

// The non-empty pieces of text between any of the separator characters, at
// most `max` of them.
std::vector<std::string> SplitAny(const std::string& text, const char* separators,
                                  size_t max = SIZE_MAX);

// The names of `names` that a DeliverTo text chooses, as indices into
// `names`, each once: the text's words (split at blanks and commas) are
// matched from the left, each time to the longest name that the next words
// spell with single blanks, so that names with blanks in them work. Words
// that spell no name are skipped.
std::vector<size_t> ChosenNames(const std::string& text, const std::vector<std::string>& names);

// True when the text starts with "Y", "y" or "1".
bool IsYes(const char* text);

#endif  // RORARO_FULLTEXT_BRIDGE_BRIDGE_TEXT_H
