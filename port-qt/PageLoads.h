#pragma once

#include <functional>

#include "utility/String.h"

namespace tf {

// The window's loader as the parts that ask for pages see it: one loader
// thread, where a job still waiting is replaced by a newer one. What a load
// does with its request (restore a place, show a cover, flow into a chapter)
// is the open book's business.
class PageLoads {
public:
    struct Request {
        String address;
        // The open book's own file again (a zoom on its cover page): no restore.
        bool refresh = false;
        // Chosen by the user (dialog, command line, drop): say so when it fails.
        bool chosen = false;
        // Shown from its end (reading flowed back into it from the next one).
        bool atEnd = false;
        // Shown where reading flowed into it (HtmlWindow::expectFlow): whole at once, no restore.
        bool flow = false;
        // The page that follows it, built first (reading flowed back from it): "" for none.
        String following;
        // A place gone back or forward to: its text offset at the top (-1: unknown),
        // else its scroll position (-1: none).
        long placeOffset = -1;
        int placeY = -1;
    };

    virtual ~PageLoads() = default;

    // Window thread: queues the load; its address is the one asked for last from now on.
    virtual void load(const Request& request) = 0;
    // Window thread: the address asked for last (what the view shows once the loads are done).
    virtual String pendingAddress() const = 0;
    // A job waits or runs on the loader.
    virtual bool loading() const = 0;
    // A job waits on the loader (the running one is no longer the newest).
    virtual bool loadWaiting() const = 0;
    // Runs `job` on the loader, in the place of one still waiting.
    virtual void runOnLoader(std::function<void()> job) = 0;
};

} // namespace tf
