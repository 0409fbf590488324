// How a file name is handed to FFmpeg's libraries. FFmpeg reads a name with a colon as
// "protocol:rest" ("clip:1.mp4" would be protocol "clip"; "concat:a|b", "subfile:" or
// "http://..." would do what those protocols do), so every name the user gives is opened
// through its "file:" protocol: plain names are always plain files.
#pragma once

#include <string>

inline std::string FileUrl(const std::string& path) { return "file:" + path; }
