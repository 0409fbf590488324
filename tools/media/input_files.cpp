/*
 * Asks the file system about names without opening the files; both functions use the error_code
 * overloads, so a failed query becomes a result and not an exception.
 */
#include "media/input_files.h"

#include <filesystem>
#include <system_error>

#include "media/file_names.h"

std::string InputFileProblem(const std::string& path) {
    std::error_code ec;
    // This follows links, so a link to a regular file passes.
    const std::filesystem::file_status status = std::filesystem::status(Utf8Path(path), ec);
    if (ec || !std::filesystem::exists(status)) {
        // A missing name gets the same text whether or not the query set an error for it.
        const std::string reason = ec && ec != std::errc::no_such_file_or_directory
                                       ? ec.message()
                                       : std::make_error_code(std::errc::no_such_file_or_directory).message();
        return "cannot open '" + path + "': " + reason;
    }
    if (std::filesystem::is_directory(status)) return "'" + path + "' is a folder, not a picture or video file";
    if (!std::filesystem::is_regular_file(status))
        return "'" + path + "' is a pipe or a device, not a file: the host reads its input more than once and seeks "
               "in it (save the stream to a file first)";
    return "";
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(Utf8Path(a), Utf8Path(b), ec);
    return !ec && same;
}
