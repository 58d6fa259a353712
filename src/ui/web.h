// A small HTTP/1.0 GET client over libcurl's multi interface: start a request, poll it once
// per frame without blocking, read the body, free it. Only plain "http://" addresses are
// fetched and redirects are not followed. Every request has a body limit and a time limit:
// a larger answer, or one that has not arrived whole in time, fails the request (a service
// that accepts the connection and never answers must not keep it pending). Main thread only.
#pragma once
#include <cstddef>
#include <string>

constexpr size_t WEB_MAX_BODY = 4u << 20;
constexpr double WEB_TIME_LIMIT = 10;  // seconds from the start to the last byte

struct web_request;

enum web_status { WEB_PENDING, WEB_COMPLETED, WEB_FAILED };

// Null when the address does not begin with "http://", is malformed (host over 255
// characters, port over 15) or the transfer cannot be set up.
web_request* web_request_start(const char* url, size_t max_body = WEB_MAX_BODY, double time_limit = WEB_TIME_LIMIT);
// WEB_COMPLETED once the whole answer is in and its status code is below 300.
web_status web_request_poll(web_request* request);
// The body received so far, zero-terminated.
const std::string& web_request_body(const web_request* request);
void web_request_free(web_request* request);
