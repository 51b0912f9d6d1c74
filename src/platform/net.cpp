// Downloads through libcurl's multi interface, so that the engine's own receive time-out
// (silence after connecting, in milliseconds) can be enforced between polls.
#include "platform/net.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>

namespace tsumugi::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Every part of an address is limited as the engine's fixed address buffers were.
constexpr size_t kMaxPartBytes = 1024;
constexpr size_t kReserveLimit = size_t{1} << 20;  // never trust a header with a big buffer
constexpr long kPollMs = 10;

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct Transfer {
    CURL* easy = nullptr;
    std::string body;
    SteadyClock::time_point lastActivity;
};

// One part's length, or false when the part is longer than allowed.
bool partFits(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return true;  // absent part
    const bool fits = std::string_view(text).size() <= kMaxPartBytes;
    curl_free(text);
    return fits;
}

// Parses the address, accepts only http and https, and drops the query and fragment.
UrlHandle requestUrl(std::string_view address) {
    if (address.find('\0') != std::string_view::npos) return nullptr;
    UrlHandle url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK)
        return nullptr;
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return nullptr;
    const std::string_view s(scheme);
    const bool web = s == "http" || s == "https";
    curl_free(scheme);
    if (!web) return nullptr;
    for (CURLUPart part :
         {CURLUPART_HOST, CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_PATH, CURLUPART_QUERY})
        if (!partFits(url.get(), part)) return nullptr;
    curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return url;
}

curl_off_t announcedLength(CURL* easy) {
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
}

// Stops at once when no length was announced, and never keeps more than was announced.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    t.lastActivity = SteadyClock::now();
    const curl_off_t announced = announcedLength(t.easy);
    if (announced <= 0) return 0;
    const size_t limit = static_cast<size_t>(announced);
    if (t.body.empty()) t.body.reserve(std::min(limit, kReserveLimit));
    const size_t n = size * count;
    if (t.body.size() < limit) t.body.append(data, std::min(n, limit - t.body.size()));
    return n;
}

size_t onHeader(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->lastActivity = SteadyClock::now();
    return size * count;
}

void configure(CURL* easy, CURLU* url, curl_slist* headers, Transfer& t,
               const DownloadOptions& options) {
    curl_easy_setopt(easy, CURLOPT_CURLU, url);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "tsumugi");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
}

long elapsedMs(SteadyClock::time_point since, SteadyClock::time_point now) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
}

// Drives the transfer; false when it went silent for longer than the receive time-out.
bool runTransfer(CURLM* multi, Transfer& t, const DownloadOptions& options) {
    const SteadyClock::time_point start = SteadyClock::now();
    t.lastActivity = start;
    bool connected = false;
    int running = 1;
    while (true) {
        curl_multi_perform(multi, &running);
        if (!running) return true;
        const SteadyClock::time_point now = SteadyClock::now();
        curl_off_t connectUs = 0;
        curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connectUs);
        if (!connected && connectUs > 0) {
            connected = true;
            t.lastActivity = now;
        }
        if (connected && elapsedMs(t.lastActivity, now) > options.receiveTimeoutMs) return false;
        // A connection whose moment went unnoticed must still end.
        if (elapsedMs(start, now) > options.connectTimeoutMs + options.receiveTimeoutMs &&
            elapsedMs(t.lastActivity, now) > options.receiveTimeoutMs)
            return false;
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
}

CURLcode transferResult(CURLM* multi) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE) return message->data.result;
    return CURLE_RECV_ERROR;
}

bool succeeded(CURL* easy, const std::string& body) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const curl_off_t announced = announcedLength(easy);
    return status >= 200 && status < 300 && announced > 0 &&
           body.size() == static_cast<size_t>(announced);
}

}  // namespace

bool httpDownload(std::string_view address, std::string& body, const DownloadOptions& options) {
    body.clear();
    const UrlHandle url = requestUrl(address);
    if (!url) return false;
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::unique_ptr<curl_slist, ListDeleter> headers(
        curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (!easy || !multi || !headers) return false;
    if (!curl_slist_append(headers.get(), "Pragma: no-cache")) return false;
    Transfer t;
    t.easy = easy.get();
    configure(easy.get(), url.get(), headers.get(), t, options);
    curl_multi_add_handle(multi.get(), easy.get());
    const bool finished = runTransfer(multi.get(), t, options);
    const bool ok =
        finished && transferResult(multi.get()) == CURLE_OK && succeeded(easy.get(), t.body);
    curl_multi_remove_handle(multi.get(), easy.get());
    if (ok) body = std::move(t.body);
    return ok;
}

bool networkAlive() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool alive = false;
    for (const ifaddrs* a = list; a && !alive; a = a->ifa_next) {
        const bool up = (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK);
        const bool addressed = a->ifa_addr && (a->ifa_addr->sa_family == AF_INET ||
                                               a->ifa_addr->sa_family == AF_INET6);
        alive = up && addressed;
    }
    ::freeifaddrs(list);
    return alive;
}

}  // namespace tsumugi::platform
