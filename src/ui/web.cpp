/*
 * Runs each HTTP request as one libcurl transfer on a multi handle of its own. Starting checks the
 * address, configures the transfer and gives it a first push; each poll then advances it while
 * on_data collects the body. The status leaves WEB_PENDING once and stays settled from then on.
 * The caller owns the request and frees it whatever the outcome.
 */
#include "ui/web.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

// libcurl keeps a raw pointer to this record as the target of on_data, so it must stay at its
// address until the transfer is removed.
struct web_request {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string body;
    size_t max_body = WEB_MAX_BODY;
    bool too_large = false;
    web_status status = WEB_PENDING;
};

namespace {

void global_init() {
    // libcurl's global setup has to come before the first handle and must not be repeated for each
    // request.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<web_request*>(user);
    const size_t n = size * count;
    // Checked before appending, so the body never grows past the limit; an answer of exactly
    // max_body bytes still passes.
    if (r->body.size() + n > r->max_body) {
        r->too_large = true;
        return 0;  // ends the transfer with an error
    }
    r->body.append(data, n);
    return n;
}

// "http://" host [":" port] path, with the limits of the address form.
bool url_acceptable(const char* url) {
    static constexpr char scheme[] = "http://";
    if (strncmp(url, scheme, sizeof scheme - 1) != 0)
        return false;
    const char* host = url + sizeof scheme - 1;
    const size_t host_length = strcspn(host, ":/");
    if (host_length == 0 || host_length > 255)
        return false;
    if (host[host_length] == ':') {
        const char* port = host + host_length + 1;
        const size_t port_length = strcspn(port, "/");
        // A colon with nothing after it is refused, and the port may hold digits only, up to the
        // slash or the end.
        if (port_length == 0 || port_length > 15)
            return false;
        for (size_t i = 0; i < port_length; i++)
            if (port[i] < '0' || port[i] > '9')
                return false;
    }
    return true;
}

}  // namespace

web_request* web_request_start(const char* url, size_t max_body, double time_limit) {
    if (!url || !url_acceptable(url))
        return nullptr;
    global_init();
    auto* r = new web_request;
    r->max_body = max_body;
    r->multi = curl_multi_init();
    r->easy = curl_easy_init();
    // Either handle may be missing here; web_request_free copes with a half-built request.
    if (!r->multi || !r->easy) {
        web_request_free(r);
        return nullptr;
    }
    curl_easy_setopt(r->easy, CURLOPT_URL, url);
    curl_easy_setopt(r->easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(r->easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(r->easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would not suit a program with
    // several threads.
    curl_easy_setopt(r->easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(r->easy, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(r->easy, CURLOPT_WRITEDATA, r);
    curl_easy_setopt(r->easy, CURLOPT_USERAGENT, "Gravelhorn");
    // Covers the connect and the whole transfer; at least a millisecond, as 0 means none.
    curl_easy_setopt(r->easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(time_limit * 1000)));
    curl_easy_setopt(r->easy, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, static_cast<long>(time_limit * 1000)));
    if (curl_multi_add_handle(r->multi, r->easy) != CURLM_OK) {
        web_request_free(r);
        return nullptr;
    }
    int running = 0;
    // Begins connecting now instead of at the first poll. A failure this early is not lost: its
    // message waits for web_request_poll.
    curl_multi_perform(r->multi, &running);
    return r;
}

web_status web_request_poll(web_request* r) {
    // A settled request answers from its stored status without touching libcurl again; a null one
    // counts as failed.
    if (!r || r->status != WEB_PENDING)
        return r ? r->status : WEB_FAILED;
    int running = 0;
    if (curl_multi_perform(r->multi, &running) != CURLM_OK) {
        r->status = WEB_FAILED;
        return r->status;
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(r->multi, &left)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        long code = 0;
        curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
        // A 301 fails here because redirects are not followed, and a transfer that ended without
        // any status code (0) fails too.
        const bool ok = m->data.result == CURLE_OK && !r->too_large && code > 0 && code < 300;
        r->status = ok ? WEB_COMPLETED : WEB_FAILED;
    }
    return r->status;
}

const std::string& web_request_body(const web_request* r) {
    // The reference is valid until web_request_free; while the request is pending the text may be
    // partial.
    return r->body;
}

void web_request_free(web_request* r) {
    if (!r)
        return;
    // The easy handle must leave the multi handle before either is cleaned up, and the record goes
    // last because the easy handle points to it.
    if (r->multi && r->easy)
        curl_multi_remove_handle(r->multi, r->easy);
    if (r->easy)
        curl_easy_cleanup(r->easy);
    if (r->multi)
        curl_multi_cleanup(r->multi);
    delete r;
}
