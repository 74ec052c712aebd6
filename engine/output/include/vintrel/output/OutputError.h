// The one exception type of the image writers.
#pragma once

#include <stdexcept>
#include <string>

namespace vintrel {

// Raised for bitmaps a format cannot hold (too large, empty) and for failures of the codec
// libraries; the page-to-image dispatch catches it at its boundary.
class EOutputError : public std::runtime_error
{
public:
    explicit EOutputError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vintrel
