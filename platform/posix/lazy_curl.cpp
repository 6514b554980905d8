// libcurl for the launcher program, loaded at its first use instead of at
// start: libcurl and the two dozen libraries it needs (TLS, Kerberos, LDAP,
// SSH...) take a good part of a start-up to map and bind, and the window's
// first paint needs none of them. These definitions stand in for libcurl's
// own in the launcher (which then does not need the library at link time);
// each looks the real function up once and calls it. Tests and tools link
// libcurl itself.
// The plain declarations, without the type-checking wrappers curl.h puts around them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/posix/lazy_library.h"

namespace {

struct Curl;
#define VORN_REAL(name) \
    static const auto real = platform::lazy::Real<Curl, decltype(&::name)>("libcurl.so.4", #name)

constexpr int kObjectPoint = 10000, kOffT = 30000, kBlob = 40000;  // curl's option type bases

// Calls `real` with the one argument after `option`, taken from `arguments`
// as the type that the option's number gives: a long, a curl_off_t or a
// pointer (the same numbering for easy and multi options).
template <typename Result, typename Handle, typename Option>
Result ForwardOption(Result (*real)(Handle, Option, ...), Handle handle, Option option, va_list arguments) {
    const int number = static_cast<int>(option);
    if (number < kObjectPoint) return real(handle, option, va_arg(arguments, long));
    if (number >= kOffT && number < kBlob) return real(handle, option, va_arg(arguments, curl_off_t));
    return real(handle, option, va_arg(arguments, void*));
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    VORN_REAL(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void) {
    VORN_REAL(curl_global_cleanup);
    if (real) real();
}

CURL* curl_easy_init(void) {
    VORN_REAL(curl_easy_init);
    return real ? real() : nullptr;
}

// The one argument after the option is a long, a pointer or a curl_off_t,
// as the option's number says; it is passed on as that type.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    VORN_REAL(curl_easy_setopt);
    if (!real) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    const CURLcode result = ForwardOption(real, handle, option, arguments);
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    VORN_REAL(curl_easy_perform);
    return real ? real(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
    VORN_REAL(curl_easy_cleanup);
    if (real) real(handle);
}

void curl_easy_reset(CURL* handle) {
    VORN_REAL(curl_easy_reset);
    if (real) real(handle);
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    VORN_REAL(curl_easy_getinfo);
    if (!real) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = real(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

const char* curl_easy_strerror(CURLcode code) {
    VORN_REAL(curl_easy_strerror);
    return real ? real(code) : "libcurl (libcurl.so.4) could not be loaded";
}

char* curl_easy_escape(CURL* handle, const char* text, int length) {
    VORN_REAL(curl_easy_escape);
    return real ? real(handle, text, length) : nullptr;
}

void curl_free(void* pointer) {
    VORN_REAL(curl_free);
    if (real) real(pointer);
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) {
    VORN_REAL(curl_easy_pause);
    return real ? real(handle, bitmask) : CURLE_FAILED_INIT;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    VORN_REAL(curl_slist_append);
    return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
    VORN_REAL(curl_slist_free_all);
    if (real) real(list);
}

CURLM* curl_multi_init(void) {
    VORN_REAL(curl_multi_init);
    return real ? real() : nullptr;
}

// As curl_easy_setopt.
CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
    VORN_REAL(curl_multi_setopt);
    if (!real) return CURLM_INTERNAL_ERROR;
    va_list arguments;
    va_start(arguments, option);
    const CURLMcode result = ForwardOption(real, multi, option, arguments);
    va_end(arguments);
    return result;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    VORN_REAL(curl_multi_add_handle);
    return real ? real(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    VORN_REAL(curl_multi_remove_handle);
    return real ? real(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    VORN_REAL(curl_multi_perform);
    return real ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int extraCount, int timeoutMs,
                          int* descriptors) {
    VORN_REAL(curl_multi_poll);
    return real ? real(multi, extra, extraCount, timeoutMs, descriptors) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    VORN_REAL(curl_multi_info_read);
    return real ? real(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    VORN_REAL(curl_multi_cleanup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

}  // extern "C"
