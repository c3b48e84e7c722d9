// platform/large_buffer.h
//
// Memory advice for one large buffer the program is about to fill (a reply
// of tens of megabytes): the whole 2 MiB pages inside it are offered to the
// kernel as transparent huge pages, so that filling it takes a few dozen
// page faults instead of thousands. Advice only: where the kernel keeps huge
// pages off, or the region holds no whole huge page, nothing changes.
#pragma once

#include <cstddef>

namespace kx {

// Best effort; never fails. `data` must stay allocated while it is used.
void advise_large_buffer(const void* data, std::size_t size);

}  // namespace kx
