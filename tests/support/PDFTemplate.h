// Turns a readable PDF template into a valid file, so every loader fixture is a few lines.
//
// Placeholders:
//   {len}        inside a dictionary: the byte count of the stream data that follows it
//   {xref}       a classic cross-reference table over every "N G obj" that starts a line
//   {startxref}  the offset of the "xref" keyword written by {xref}
//   {size}       one more than the highest object number
//   {off:N}      the byte offset of object N
#pragma once

#include <string>
#include <string_view>

namespace pagelight::test {

std::string BuildPDF(std::string_view templateText);
// A minimal valid one-page file with the given page content (uncompressed).
std::string MinimalPDF(std::string_view content = "0 0 m 10 10 l S");
// A one-page file (200 x 100 points) whose page carries `content`, the given resources and
// extra page keys; `extraObjects` follow the content stream, object 4.
std::string PageFile(std::string_view content, std::string_view resources = "<< >>",
                     std::string_view extraObjects = "", std::string_view pageKeys = "");
// Replaces the first occurrence of `from` with `to`; the named edit of a damaged fixture.
std::string Edit(std::string text, std::string_view from, std::string_view to);

} // namespace pagelight::test
