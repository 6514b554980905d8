#pragma once
// One GET of a small document (a page, a style sheet, a picture) with bounds
// that a hostile or broken server cannot stretch: the size, the time, the
// redirects, the protocols. Used by the news view.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "engine/fetch/transfer.h"

namespace vorn {

struct BoundedGetLimits {
    std::size_t maxBytes = 4u << 20;
    long timeoutSeconds = 30;
    long connectTimeoutSeconds = 10;
    long maxRedirects = 5;
};

struct BoundedGetResult {
    bool ok = false;        // a 2xx answer, wholly received within the bounds
    long status = 0;        // the final answer's HTTP status (0: none came)
    std::string body;
    std::string contentType;  // as sent, e.g. "text/html; charset=utf-8"
    std::string finalUrl;     // after redirects
    std::string error;        // why not ok, for the log
};

// GETs `url` (http or https only, redirects too) past any cache on the way,
// with `connection`'s TLS settings and floor. `cancel`, when set by another
// thread, ends the transfer soon after.
BoundedGetResult BoundedGet(const std::string& url, const BoundedGetLimits& limits,
                            const ConnectionSettings& connection, const std::atomic<bool>* cancel = nullptr);

// A BoundedGet handed to code that does not link libcurl itself (the news
// view's module gets the launcher's).
using BoundedGetFunction =
    std::function<BoundedGetResult(const std::string& url, const BoundedGetLimits& limits, const std::atomic<bool>* cancel)>;

}  // namespace vorn
