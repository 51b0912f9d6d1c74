// HTTP downloads (libcurl) and the network-presence query.
//
// Only http and https are fetched, TLS peers are verified, and the query part of the
// address is never sent. A body counts only when the server announced its length with a
// non-zero Content-Length and answered with a 2xx status; anything else is a failure.
#pragma once

#include <string>
#include <string_view>

namespace tsumugi::platform {

struct DownloadOptions {
    long connectTimeoutMs = 2000;
    // Longest silence allowed once connected, as a per-receive time-out.
    long receiveTimeoutMs = 2000;
};

// Fetches the address (UTF-8) with GET; true with the body in `body`, else false and
// `body` empty.
bool httpDownload(std::string_view address, std::string& body, const DownloadOptions& options = {});

// True when an interface other than loopback is up and has an address.
bool networkAlive();

}  // namespace tsumugi::platform
