// Downloads through libcurl's multi interface, so that the engine's own receive time-out
// (silence after connecting, in milliseconds) can be enforced between polls.
//
// libcurl and what it pulls in (TLS, Kerberos, LDAP...) are opened on the first download,
// not at start-up: most games never download, and linking it cost every start its loading
// and relocation. Only curl's installed header is used, for its types and constants.
#include "platform/net.h"

#include "platform/dynlib.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>

namespace tsumugi::platform {
namespace {

// The libcurl entry points the downloader uses, found in the runtime library.
struct Curl {
    CURLcode (*global_init)(long);
    CURLU* (*url)();
    void (*url_cleanup)(CURLU*);
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
    CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
    void (*free)(void*);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// The cast takes its type from the member passed as `out`, so nothing checks the signature
// declared in Curl against the library. A missing symbol leaves `out` untouched.
template <typename Function>
bool bind(void* library, const char* name, Function& out) {
    void* symbol = librarySymbol(library, name);
    if (!symbol) return false;
    out = reinterpret_cast<Function>(symbol);
    return true;
}

// Opens the runtime library once per process (the first download pays for it); null when
// it is not installed or lacks an entry point, and every download then fails.
const Curl* openCurl() {
    // The static's initialiser runs once even when several threads arrive together, and its result
    // is kept either way: after a failure later downloads get null without another search.
    static const Curl* const curl = []() -> const Curl* {
        void* library = nullptr;
        std::string error;
        for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"})
            if ((library = openLibrary(name, error))) break;
        if (!library) return nullptr;
        static Curl c;
        const bool complete =
            bind(library, "curl_global_init", c.global_init) && bind(library, "curl_url", c.url) &&
            bind(library, "curl_url_cleanup", c.url_cleanup) &&
            bind(library, "curl_url_set", c.url_set) && bind(library, "curl_url_get", c.url_get) &&
            bind(library, "curl_free", c.free) && bind(library, "curl_easy_init", c.easy_init) &&
            bind(library, "curl_easy_cleanup", c.easy_cleanup) &&
            bind(library, "curl_easy_setopt", c.easy_setopt) &&
            bind(library, "curl_easy_getinfo", c.easy_getinfo) &&
            bind(library, "curl_multi_init", c.multi_init) &&
            bind(library, "curl_multi_cleanup", c.multi_cleanup) &&
            bind(library, "curl_multi_add_handle", c.multi_add_handle) &&
            bind(library, "curl_multi_remove_handle", c.multi_remove_handle) &&
            bind(library, "curl_multi_perform", c.multi_perform) &&
            bind(library, "curl_multi_poll", c.multi_poll) &&
            bind(library, "curl_multi_info_read", c.multi_info_read) &&
            bind(library, "curl_slist_append", c.slist_append) &&
            bind(library, "curl_slist_free_all", c.slist_free_all);
        // `complete` is tested first because global_init may itself be one of the pointers that
        // was not found.
        if (!complete || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            closeLibrary(library);
            return nullptr;
        }
        return &c;  // the library stays loaded until the process ends
    }();
    return curl;
}

using SteadyClock = std::chrono::steady_clock;

// Every part of an address is limited as the engine's fixed address buffers were.
constexpr size_t kMaxPartBytes = 1024;
constexpr size_t kReserveLimit = size_t{1} << 20;  // never trust a header with a big buffer
// The longest wait in one poll, and so roughly how late a time-out can be noticed.
constexpr long kPollMs = 10;

// The cleanup functions are known only at run time, so each deleter carries the table of entry
// points. unique_ptr skips the deleter for a null handle, which lets a failed creation be tested
// afterwards.
struct UrlDeleter {
    const Curl* curl;
    void operator()(CURLU* u) const { curl->url_cleanup(u); }
};
struct EasyDeleter {
    const Curl* curl;
    void operator()(CURL* e) const { curl->easy_cleanup(e); }
};
struct MultiDeleter {
    const Curl* curl;
    void operator()(CURLM* m) const { curl->multi_cleanup(m); }
};
struct ListDeleter {
    const Curl* curl;
    void operator()(curl_slist* l) const { curl->slist_free_all(l); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// State shared by the curl callbacks and runTransfer(): the callbacks get its address as their
// user pointer, so it must stay in place until the transfer is over. They stamp lastActivity, and
// the loop compares that with the receive time-out.
struct Transfer {
    const Curl* curl = nullptr;
    CURL* easy = nullptr;
    std::string body;
    SteadyClock::time_point lastActivity;
};

// One part's length, or false when the part is longer than allowed.
bool partFits(const Curl& curl, CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl.url_get(url, part, &text, 0) != CURLUE_OK) return true;  // absent part
    const bool fits = std::string_view(text).size() <= kMaxPartBytes;
    // url_get hands out a copy allocated by curl, so it goes back through curl's own free, after
    // the length has been taken. A part of 1024 bytes passes, one of 1025 does not.
    curl.free(text);
    return fits;
}

// Parses the address, accepts only http and https, and drops the query and fragment.
UrlHandle requestUrl(const Curl& curl, std::string_view address) {
    // c_str() below would end at an embedded NUL and a shortened address would be fetched, so such
    // an address is refused.
    if (address.find('\0') != std::string_view::npos) return UrlHandle(nullptr, {&curl});
    UrlHandle url(curl.url(), {&curl});
    if (!url ||
        curl.url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK)
        return UrlHandle(nullptr, {&curl});
    char* scheme = nullptr;
    if (curl.url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return UrlHandle(nullptr, {&curl});
    // The view points into curl's string, so both comparisons must be done before it is freed.
    const std::string_view s(scheme);
    const bool web = s == "http" || s == "https";
    curl.free(scheme);
    if (!web) return UrlHandle(nullptr, {&curl});
    // The query is measured although it is dropped just below, so an address with an overlong
    // query is refused rather than fetched without it.
    for (CURLUPart part :
         {CURLUPART_HOST, CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_PATH, CURLUPART_QUERY})
        if (!partFits(curl, url.get(), part)) return UrlHandle(nullptr, {&curl});
    // Setting a part to null removes it from the parsed address.
    curl.url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
    curl.url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return url;
}

// The result is -1 when the length is unknown; onBody() and succeeded() treat that like an
// announced length of 0.
curl_off_t announcedLength(const Curl& curl, CURL* easy) {
    curl_off_t length = -1;
    curl.easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
}

// Stops at once when no length was announced, and never keeps more than was announced.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    t.lastActivity = SteadyClock::now();
    const curl_off_t announced = announcedLength(*t.curl, t.easy);
    // Returning fewer bytes than were delivered makes curl abort the transfer with a write error.
    if (announced <= 0) return 0;
    const size_t limit = static_cast<size_t>(announced);
    if (t.body.empty()) t.body.reserve(std::min(limit, kReserveLimit));
    // The full n is returned even when only part of it is kept, because a smaller count would
    // abort the transfer. With 10 bytes announced and 8 held, a chunk of 5 adds 2 and still
    // returns 5.
    const size_t n = size * count;
    if (t.body.size() < limit) t.body.append(data, std::min(n, limit - t.body.size()));
    return n;
}

// The header text is ignored; a header line only counts as a sign of life, so a server that is
// still sending headers is not taken for silent.
size_t onHeader(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->lastActivity = SteadyClock::now();
    return size * count;
}

void configure(const Curl& curl, CURL* easy, CURLU* url, curl_slist* headers, Transfer& t,
               const DownloadOptions& options) {
    // The handle keeps using the caller's URL object and header list, so both must outlive the
    // transfer. The number options are read as variadic long values, hence the L suffixes.
    curl.easy_setopt(easy, CURLOPT_CURLU, url);
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same two schemes, so a server cannot lead the download to another
    // protocol.
    curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes curl require that the certificate names the requested host; the peer check
    // above covers only its chain of trust.
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for its time-outs, which matters when the process has several
    // threads.
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl.easy_setopt(easy, CURLOPT_USERAGENT, "tsumugi");
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl.easy_setopt(easy, CURLOPT_HEADERDATA, &t);
}

// Fractions are cut off: 2000.9 ms counts as 2000, which does not yet exceed a limit of 2000.
long elapsedMs(SteadyClock::time_point since, SteadyClock::time_point now) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
}

// Drives the transfer; false when it went silent for longer than the receive time-out.
bool runTransfer(const Curl& curl, CURLM* multi, Transfer& t, const DownloadOptions& options) {
    const SteadyClock::time_point start = SteadyClock::now();
    t.lastActivity = start;
    bool connected = false;
    int running = 1;
    while (true) {
        curl.multi_perform(multi, &running);
        // Nothing running means the transfer ended, well or badly; transferResult() then tells
        // which.
        if (!running) return true;
        const SteadyClock::time_point now = SteadyClock::now();
        curl_off_t connectUs = 0;
        curl.easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connectUs);
        // The connect time stays 0 until a connection is made. The silence clock restarts at that
        // moment, so time spent connecting is not charged to the receive time-out.
        if (!connected && connectUs > 0) {
            connected = true;
            t.lastActivity = now;
        }
        // With the default options this ends a connected transfer after more than 2000 ms of
        // silence. The test below needs no connection, but waits until more than 4000 ms have
        // passed since the start as well.
        if (connected && elapsedMs(t.lastActivity, now) > options.receiveTimeoutMs) return false;
        // A connection whose moment went unnoticed must still end.
        if (elapsedMs(start, now) > options.connectTimeoutMs + options.receiveTimeoutMs &&
            elapsedMs(t.lastActivity, now) > options.receiveTimeoutMs)
            return false;
        // Returns early when a socket has something to do, so the wait does not slow down an
        // active transfer.
        curl.multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
}

// The multi handle carries a single transfer, so the first DONE message is the one wanted. If
// there is none, the error returned makes the download fail.
CURLcode transferResult(const Curl& curl, CURLM* multi) {
    int left = 0;
    while (CURLMsg* message = curl.multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE) return message->data.result;
    return CURLE_RECV_ERROR;
}

// With 5 bytes announced, a 200 answer passes with 5 bytes held and fails with 4. A 204 without a
// length fails too, although its status is in range.
bool succeeded(const Curl& curl, CURL* easy, const std::string& body) {
    long status = 0;
    curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const curl_off_t announced = announcedLength(curl, easy);
    return status >= 200 && status < 300 && announced > 0 &&
           body.size() == static_cast<size_t>(announced);
}

}  // namespace

bool httpDownload(std::string_view address, std::string& body, const DownloadOptions& options) {
    // Cleared before anything can fail; the received bytes are moved in only on success, so no
    // failure leaves a partial body behind.
    body.clear();
    const Curl* library = openCurl();
    if (!library) return false;
    const Curl& curl = *library;
    const UrlHandle url = requestUrl(curl, address);
    if (!url) return false;
    const std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init(), {&curl});
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl.multi_init(), {&curl});
    std::unique_ptr<curl_slist, ListDeleter> headers(
        curl.slist_append(nullptr, "Cache-Control: no-cache"), {&curl});
    if (!easy || !multi || !headers) return false;
    // Appending to an existing list returns the same head, so `headers` still owns the whole list
    // and only null needs checking.
    if (!curl.slist_append(headers.get(), "Pragma: no-cache")) return false;
    Transfer t;
    t.curl = &curl;
    t.easy = easy.get();
    configure(curl, easy.get(), url.get(), headers.get(), t, options);
    curl.multi_add_handle(multi.get(), easy.get());
    const bool finished = runTransfer(curl, multi.get(), t, options);
    const bool ok = finished && transferResult(curl, multi.get()) == CURLE_OK &&
                    succeeded(curl, easy.get(), t.body);
    // The easy handle has to leave the multi handle before either is cleaned up, also after a
    // time-out, when the transfer is still under way.
    curl.multi_remove_handle(multi.get(), easy.get());
    if (ok) body = std::move(t.body);
    return ok;
}

// getifaddrs() lists an interface once per address, and ifa_addr may be null. An entry counts only
// if it is up, is not loopback and carries an IPv4 or IPv6 address; the loop stops at the first
// such entry.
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
