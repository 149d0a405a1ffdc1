// The files the host writes as a run goes (the event record, the score
// trace): "-" is standard output, anything else a file opened once.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The file's descriptor, STDOUT_FILENO for "-"; -1 with `error` naming the
// option, the file and the system's reason when it cannot be opened.
// `append` keeps what the file holds, else it is emptied. A FIFO without a
// reader is refused rather than waited for.
int openOutput(std::string_view option, const std::string& path, bool append, std::string& error);

// Writes all of `text`, again after an interrupted write; false when the
// file takes no more (errno says why).
bool writeAll(int fd, std::string_view text);

}  // namespace host
