// The help texts of pagelight-cli and the scan for --help and --version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vintrel/facade/OutputFormat.h"

namespace pagelight {

// The short usage of every command, for `pagelight-cli --help` and usage errors.
const char* UsageText();

// The help of one command; nullptr for a name that is no command.
const char* InspectHelp();
const char* InfoHelp();
const char* ConvertHelp();
const char* ExtractHelp();
const char* CommandHelp(std::string_view command);

enum class THelpRequest { None, Help, Version };

// Whether the command's arguments ask for its help or the version: "--help" or "-h", or
// "--version", as an option of their own, not as the value of an option that takes one
// (`--password --help` is a password).
THelpRequest FindHelpRequest(std::string_view command, const std::vector<std::string>& args);

// A format's name as -f takes it and the completions offer it: "jpeg", "png" ...
std::string FormatCompletionName(vintrel::TOutputFormat format);

// "pagelight-cli 1.2.3".
std::string VersionLine();

} // namespace pagelight
