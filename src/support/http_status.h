// support/http_status.h
//
// An HTTP status as failure details and log lines write it: the code with
// three digits and its reason phrase. Every client words a status this way.
#pragma once

#include <string>

namespace kx {

// "404 Not Found"; "<unknown status code>" in place of a missing phrase.
std::string http_status_text(long status);

}  // namespace kx
