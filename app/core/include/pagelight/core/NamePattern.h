// Names of a job's images made from a pattern: "{name}-{page:03}" gives report-007 for page 7
// of report.pdf. Placeholders: {name} the source file's name without its extension, {page} the
// page number in the source file, {n} the position in the selection (from 1); a number may be
// zero-padded to a width with ":0W" ({page:03}, W from 1 to 9). The extension is not part of it.
#pragma once

#include <string>
#include <string_view>

namespace pagelight {

// Empty when the pattern is usable, else why not: an unknown or unclosed placeholder, a "/"
// (the images stay in their folder), or no {page} or {n} (every page needs a name of its own).
std::string CheckNamePattern(std::string_view pattern);

// The name for one page; a pattern CheckNamePattern refuses gives an empty text.
std::string ExpandNamePattern(std::string_view pattern, std::string_view stem, int page,
                              int position);

} // namespace pagelight
