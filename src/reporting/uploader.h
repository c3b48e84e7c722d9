// reporting/uploader.h
//
// The report uploader: the application's one long-running background task.
// It sends queued client error reports to the account server a few at a time
// and rewrites the queue with the outcome.
#pragma once

namespace kx {

struct AppContext;

// Starts the uploader loop on the context's runtime, detached; it waits
// through the context's clock, so tests drive it without real sleeps.
void report_uploader_start(AppContext& context);

}  // namespace kx
