// A file that acctset writes for the reader, replaced whole or not at all.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/host_file_system.h"
#include "set_files.h"
#include "text_sink.h"

namespace closeout::acctset {

// Writes `bytes` as the file at `path`, in place of any file of that name, so
// that a reader finds either the old file or the whole new one: the bytes go to
// a new file of an unpredictable name beside it, created exclusively (never
// through a link planted there), flushed and closed, then renamed into place.
// A failure is an InputError naming the path; the temporary file is removed and
// an existing file keeps its bytes. A file there that is no regular file (a
// FIFO, a device, ...) is refused and left as it is.
void replaceFile(HostFileSystem& host, const std::string& path, std::string_view bytes);
// The same with the text `produce` hands on, written as it is made; an exception
// from `produce` removes the temporary file and is passed on.
void replaceFile(HostFileSystem& host, const std::string& path,
                 const std::function<void(TextSink&)>& produce);

// Refuses, as an InputError, an output file that would take the place of the
// books: the set's KEY or AGE file by any name (another path, a link, a second
// hard link), or a path under the .closeout directory beside them, where the
// set's generations are kept. A path the host cannot look up is left to the
// write to report.
void checkNotTheBooks(HostFileSystem& host, const std::string& path, const SetName& books);

}  // namespace closeout::acctset
