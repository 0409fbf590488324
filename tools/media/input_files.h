// What the hosts ask of a file before they read it, and how two names are compared.
// An input must be a regular file: the hosts read a video file more than once (its
// pictures, then its sound) and seek in it, so a named pipe, a device or a socket is
// refused at once instead of being waited on or read half; a missing name and a folder
// are refused with their own reasons.
#pragma once

#include <string>

// Why `path` cannot be an input; empty when it can.
std::string InputFileProblem(const std::string& path);

// Whether two names lead to one file (another spelling, a link, a hard link): false when
// either does not exist.
bool SameFile(const std::string& a, const std::string& b);
