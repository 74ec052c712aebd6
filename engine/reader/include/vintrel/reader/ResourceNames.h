// Names for resources that the engine adds to pages.
#pragma once

#include <string>

namespace vintrel {

// "VintrelIm" and the first eight lower-case hexadecimal digits of the MD5 digest of sixteen
// fresh random bytes followed by the current date and time: unique in practice, not by a check
// against the document.
std::string NewImageResourceName();

} // namespace vintrel
