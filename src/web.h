// A small HTTP/1.0 GET client over libcurl's multi interface: start a request, poll it once
// per frame without blocking, read the body, free it. Only plain "http://" addresses are
// fetched, redirects are not followed, and a body larger than WEB_MAX_BODY fails the
// request. Main thread only.
#pragma once
#include <cstddef>
#include <string>

constexpr size_t WEB_MAX_BODY = 16u << 20;

struct web_request;

enum web_status { WEB_PENDING, WEB_COMPLETED, WEB_FAILED };

// Null when the address does not begin with "http://", is malformed (host over 255
// characters, port over 15) or the transfer cannot be set up.
web_request* web_request_start(const char* url);
// WEB_COMPLETED once the whole answer is in and its status code is below 300.
web_status web_request_poll(web_request* request);
// The body received so far, zero-terminated.
const std::string& web_request_body(const web_request* request);
void web_request_free(web_request* request);
