/*
 * Answers HTTP requests on a loopback port from objects and scripted replies that a test sets up,
 * and records what was asked. Run accepts connections on one thread and gives each its own, where
 * ServeConnection reads a single request, gets the answer from ReplyFor, sends it and closes. The
 * objects, scripts and records are shared under mutex_; ReplyFor hands out a copy, so that slow
 * sending never holds the lock. The destructor stops everything with one byte on the wake-up pair:
 * nobody reads it, so it stays visible to each thread that polls. ClosedPort is the opposite, a
 * port that refuses connections.
 */
#include "tests/support/http_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/bzip2.h"

namespace vorn::test {
namespace {

// The few calls that differ between POSIX sockets and Winsock.
#ifdef _WIN32
using Length = int;
constexpr int kSendFlags = 0;
constexpr int kShutBoth = SD_BOTH;
int Poll(pollfd* fds, unsigned long count, int timeoutMs) { return ::WSAPoll(fds, count, timeoutMs); }
bool Interrupted() { return false; }  // Winsock calls are not interrupted by signals
void CloseSocket(SOCKET s) { ::closesocket(s); }
// Not inherited by the programs a test starts, as SOCK_CLOEXEC does.
SOCKET NewSocket() { return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT); }
bool WouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }
SOCKET Accept(SOCKET listener) {
    const SOCKET s = ::accept(listener, nullptr, nullptr);
    u_long nonBlocking = 1;
    // SendAll and ReceiveMore count on non-blocking sockets for their time-outs, so a connection
    // that cannot be made non-blocking is dropped.
    if (s != INVALID_SOCKET && ::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}
bool Listen(SOCKET s, sockaddr_in& addr) {
    // The caller passes port 0 and finds the port that the system chose in `addr` afterwards.
    Length len = sizeof addr;
    return ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(s, 16) == 0 &&
           ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
}
// Winsock polls only sockets, so the wake-up is a connected pair of them.
bool WakePair(SOCKET pair[2]) {
    // One thread can play both sides, because connect completes as soon as the listener has queued
    // the connection, before Accept is called. pair[0] is the end that is polled, pair[1] the one
    // Wake writes to. The listener has done its work after this one connection and is closed
    // whether or not it succeeded.
    const SOCKET listener = NewSocket();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = listener != INVALID_SOCKET && Listen(listener, addr) && (pair[1] = NewSocket()) != INVALID_SOCKET &&
              ::connect(pair[1], reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              (pair[0] = Accept(listener)) != INVALID_SOCKET;
    if (listener != INVALID_SOCKET) CloseSocket(listener);
    return ok;
}
void Wake(SOCKET s) { ::send(s, "x", 1, 0); }
#else
using Length = socklen_t;
// Without this flag, sending to a client that has closed its end raises SIGPIPE, which by default
// ends the whole test program.
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutBoth = SHUT_RDWR;
int Poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
// Reads errno, so it has to be asked straight after the call that failed, as does WouldBlock.
bool Interrupted() { return errno == EINTR; }
void CloseSocket(int fd) { ::close(fd); }
int NewSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
// Setting both flags in the accept itself leaves no moment in which a program started by another
// thread could inherit the socket.
int Accept(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }
bool Listen(int fd, sockaddr_in& addr) {
    Length len = sizeof addr;
    return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0 &&
           ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
}
// The ends are in the same order as in the Windows version: pair[0] is read from, pair[1] written
// to.
bool WakePair(int pair[2]) { return ::pipe2(pair, O_CLOEXEC) == 0; }
void Wake(int fd) {
    const char stop = 'x';
    [[maybe_unused]] auto n = ::write(fd, &stop, 1);
}
#endif

// Binds to `addr` (port 0: any free one) without listening, and reads the port back.
template <typename Socket>
bool BindOnly(Socket s, sockaddr_in& addr) {
    Length len = sizeof addr;
    return ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
           ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
}

// A strong validator pair for stored version `version` of `body`. The date is
// a fixed day with the version as its time of day, so that each version has
// its own (a test publishes far fewer than 86400).
std::string ETagFor(std::uint64_t version, const std::string& body) {
    // The version is part of the tag, so storing the same bytes again still gives a new one. An
    // empty body leaves the hash at its start value: version 1 of it has the tag
    // "1-cbf29ce484222325", with the quotes belonging to the tag.
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (unsigned char c : body) hash = (hash ^ c) * 0x100000001b3u;
    char text[48];
    std::snprintf(text, sizeof text, "\"%llu-%016llx\"", static_cast<unsigned long long>(version),
                  static_cast<unsigned long long>(hash));
    return text;
}

std::string LastModifiedFor(std::uint64_t version) {
    // Version 3661, for example, gives 01:01:01.
    const unsigned seconds = static_cast<unsigned>(version % 86400);
    char text[40];
    std::snprintf(text, sizeof text, "Thu, 01 Jan 2026 %02u:%02u:%02u GMT", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// "bytes=FIRST-" or "bytes=FIRST-LAST"; none for anything else (several
// ranges, a suffix range), which the server then answers whole, as HTTP allows.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> ParseRange(const std::string& value) {
    // "bytes=100-199" gives 100 and 199, "bytes=100-" gives 100 and no end. "bytes=-500" has its
    // dash at position 0 and gives nothing.
    if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos) return std::nullopt;
    const std::string bounds = value.substr(6);
    const auto dash = bounds.find('-');
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    const std::string first = bounds.substr(0, dash), last = bounds.substr(dash + 1);
    const auto digits = [](const std::string& t) {
        // At most 18 digits are let through, which fit into 64 bits, so std::stoull below can
        // neither overflow nor throw.
        return !t.empty() && t.size() < 19 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(first) || !(last.empty() || digits(last))) return std::nullopt;
    std::optional<std::uint64_t> end;
    if (!last.empty()) end = std::stoull(last);
    // A range that ends before it starts is invalid and so ignored, unlike one beyond the object's
    // end, which AnswerObject refuses with 416.
    if (end && *end < std::stoull(first)) return std::nullopt;
    return std::pair{std::stoull(first), end};
}

constexpr int IoTimeoutMs = 5000;                        // one stalled read or write
constexpr std::size_t MaxRequestBytes = 64 * 1024 * 1024;  // headers and body together

std::string ToLower(std::string s) {
    // The parameter is unsigned because std::tolower is undefined for the negative values a plain
    // char can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string Slashes(std::string s) {
    // Paths are stored and looked up in this form, so a name written with backslashes and one
    // written with slashes mean the same object.
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 405: return "Method Not Allowed";
        case 416: return "Range Not Satisfiable";
        case 501: return "Not Implemented";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// What is left of the time that a peer may go without taking or giving a
// byte; zero once it has run out.
int MsLeft(std::chrono::steady_clock::time_point lastProgress) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              lastProgress);
    // After 1200 ms of waiting 3800 are left. The result is kept from going below zero because
    // poll takes a negative time-out as "wait for ever".
    return static_cast<int>(std::max<long long>(0, IoTimeoutMs - waited.count()));
}

// Sends everything, or gives up on a closed peer or one that takes nothing
// for IoTimeoutMs. The sockets of connections are non-blocking: a blocking
// send of a large body waits inside the system until all of it is out,
// beyond any time-out of ours, and Wine never ends such a send when the
// client resets the connection (as one does that refuses a reply while it
// arrives), so the connection's thread, and the server's destructor that
// joins it, would wait for ever.
template <typename Socket>
bool SendAll(Socket fd, const char* data, std::size_t size) {
    auto lastProgress = std::chrono::steady_clock::now();
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        const int left = MsLeft(lastProgress);
        // When Poll runs out of time it returns 0 and the code goes on: the send would then block,
        // the loop comes round, and MsLeft ends it.
        if (left == 0 || Poll(&p, 1, left) < 0) return false;
        // Winsock takes the length as an int, so a single call is given at most 1 GiB and the loop
        // sends the rest.
        const auto n = ::send(fd, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), kSendFlags);
        if (n < 0 && (Interrupted() || WouldBlock())) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        // The time-out starts anew with each part taken, so a slow client is kept as long as it
        // goes on reading.
        lastProgress = std::chrono::steady_clock::now();
    }
    return true;
}

// Receives more bytes into `into`; false on close, error or time-out.
template <typename Socket>
bool ReceiveMore(Socket fd, std::string& into) {
    char buf[65536];
    // The time is set once for each call: every call has to bring at least one byte within
    // IoTimeoutMs, however often the wait is interrupted.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int left = MsLeft(start);
        if (left == 0 || Poll(&p, 1, left) < 0) return false;
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (Interrupted() || WouldBlock())) continue;
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
        // Checked after appending, so `into` may already be over the limit by up to one buffer
        // when this gives false; callers then drop the connection.
        return into.size() <= MaxRequestBytes;
    }
}

}  // namespace

std::string PercentDecode(const std::string& text, bool formField) {
    // A plus sign means a space only in form data, while in a path it is itself: "a%20b+c" becomes
    // "a b+c" for a path and "a b c" for a form field. A percent sign without two hex digits after
    // it is copied as it stands.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (ch == '+' && formField) {
            out += ' ';
        } else {
            out += ch;
        }
    }
    return out;
}

std::string Bz2Decompress(const std::string& stream) {
    auto content = platform::Bzip2DecompressBuffer(stream);
    if (!content) throw std::runtime_error("damaged bzip2 stream");
    // The move is needed because `*content` is not a plain local variable, and returning it would
    // copy the whole buffer.
    return std::move(*content);
}

HttpServer::Reply HttpServer::Reply::Html(int status, std::string page) {
    Reply r;
    r.status = status;
    r.body = std::move(page);
    r.contentType = "text/html; charset=UTF-8";
    return r;
}

HttpServer::Reply HttpServer::Reply::DropAfter(std::size_t bytes) {
    // The body stays unset, here and in Pieces and Append, so ReplyFor fills in the usual answer
    // for the path and only the way it is sent changes.
    Reply r;
    r.dropAfter = bytes;
    return r;
}

HttpServer::Reply HttpServer::Reply::Pieces(std::size_t size, std::chrono::milliseconds delay) {
    Reply r;
    r.pieceSize = size;
    r.pieceDelay = delay;
    return r;
}

HttpServer::Reply HttpServer::Reply::Append(std::string bytes) {
    Reply r;
    // The trailer counts in the Content-Length: 10 bytes after an object of 1000 are announced as
    // 1010.
    r.trailer = std::move(bytes);
    return r;
}

HttpServer::Reply HttpServer::Reply::Redirect(int status, std::string location) {
    Reply r;
    r.status = status;
    // An empty body differs from an unset one: if unset, ReplyFor would look for a stored object
    // and, finding none, replace the redirect's status with 404.
    r.body = "";
    if (!location.empty()) r.headers = {{"Location", std::move(location)}};
    return r;
}

HttpServer::HttpServer() {
#ifdef _WIN32
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) throw std::runtime_error("Winsock failed to start");
#endif
    listenFd_ = NewSocket();
    if (listenFd_ == kNoSocket) throw std::runtime_error("socket failed");
#ifndef _WIN32
    // (On Windows this would let another socket take the port over.)
    const int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;  // an ephemeral port
    // Listen has to come before the port is read, as it writes the chosen one into `addr`.
    if (!Listen(listenFd_, addr) || !WakePair(wakeFd_)) {
        CloseSocket(listenFd_);
        throw std::runtime_error("cannot start the test HTTP server");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, because Run uses the listening socket and the wake-up pair at once. Clients
    // that connect earlier wait in the listen queue.
    thread_ = std::thread([this] { Run(); });
}

HttpServer::~HttpServer() {
    // The order matters. The accepting thread is joined first, since it adds to
    // connectionThreads_, and the list may only be walked once it no longer grows. The sockets are
    // closed last, because connection threads poll wakeFd_[0] until they end.
    Wake(wakeFd_[1]);
    if (thread_.joinable()) thread_.join();
    for (auto& t : connectionThreads_) t.join();
    CloseSocket(listenFd_);
    CloseSocket(wakeFd_[0]);
    CloseSocket(wakeFd_[1]);
#ifdef _WIN32
    ::WSACleanup();
#endif
}

std::string HttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void HttpServer::Put(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    StoreLocked(Slashes(path), std::move(body));
    // A plain Put also ends a series begun by PutVersions; otherwise the next request would
    // replace this body with an old later version.
    laterVersions_.erase(Slashes(path));
}

// Needs mutex_ held. The counter runs over all paths, so each store gets a version of its own and
// its ETag changes even when the bytes do not.
void HttpServer::StoreLocked(const std::string& key, std::string body) { objects_[key] = {std::move(body), ++puts_}; }

void HttpServer::PutVersions(const std::string& path, std::vector<std::string> versions) {
    if (versions.empty()) throw std::invalid_argument("PutVersions needs a version");
    std::lock_guard lock(mutex_);
    const std::string key = Slashes(path);
    // The first version is served now and the others wait their turn. With A, B and C the first
    // request gets A, the second B, and the third and all later ones C, because ReplyFor moves on
    // only while versions are left.
    StoreLocked(key, std::move(versions.front()));
    versions.erase(versions.begin());
    laterVersions_[key] = std::move(versions);
}

void HttpServer::SendValidators(Validators validators) {
    std::lock_guard lock(mutex_);
    validators_ = validators;
}

void HttpServer::IgnoreRanges(bool on) {
    std::lock_guard lock(mutex_);
    ignoreRanges_ = on;
}

std::string HttpServer::ETagOf(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(Slashes(path));
    // Empty also when the server is set to send no ETag, so the result matches what a client would
    // see. During a PutVersions series it belongs to the version that the next request gets.
    if (it == objects_.end() || validators_ == Validators::LastModifiedOnly || validators_ == Validators::None)
        return {};
    return ETagFor(it->second.version, it->second.body);
}

std::string HttpServer::LastModifiedOf(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(Slashes(path));
    if (it == objects_.end() || validators_ == Validators::ETagOnly || validators_ == Validators::None) return {};
    return LastModifiedFor(it->second.version);
}

// The stored object, with its validators, and the part of it that a Range
// asks for when If-Range (if sent) still matches.
void HttpServer::AnswerObject(const Request& request, const std::string& key, Reply& reply) {
    // Runs under the lock taken by ReplyFor, which has already checked that `key` exists; at()
    // would throw otherwise.
    const Stored& object = objects_.at(key);
    reply.body = object.body;
    const bool sendETag = validators_ == Validators::ETagAndLastModified || validators_ == Validators::ETagOnly;
    const bool sendDate = validators_ == Validators::ETagAndLastModified || validators_ == Validators::LastModifiedOnly;
    const std::string etag = ETagFor(object.version, object.body), date = LastModifiedFor(object.version);
    if (sendETag) reply.headers.emplace_back("ETag", etag);
    if (sendDate) reply.headers.emplace_back("Last-Modified", date);
    // The validators are sent even so, but without Accept-Ranges, and a Range header gets the
    // whole object with its usual status.
    if (ignoreRanges_) return;
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    if (request.method != "GET") return;
    const auto rangeHeader = request.headers.find("range");
    if (rangeHeader == request.headers.end()) return;
    const auto range = ParseRange(rangeHeader->second);
    if (!range) return;
    // The header must equal one of the validators that are being sent, character for character.
    // Without an If-Range the range is served whatever version the client had before.
    if (const auto ifRange = request.headers.find("if-range"); ifRange != request.headers.end()) {
        const bool matches = (sendETag && ifRange->second == etag) || (sendDate && ifRange->second == date);
        if (!matches) return;  // changed since: the whole new object
    }
    const std::uint64_t size = object.body.size();
    // This also catches each range of an empty object, so `size - 1` below cannot wrap around.
    if (range->first >= size) {
        reply.status = 416;
        reply.body = std::string();
        reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    // An open or too large end is cut to the last byte. For 1000 bytes, "bytes=900-" and
    // "bytes=900-5000" both give the 100 bytes "900-999/1000".
    const std::uint64_t last = std::min(range->second.value_or(size - 1), size - 1);
    reply.status = 206;
    reply.body = object.body.substr(range->first, last - range->first + 1);
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                    std::to_string(last) + "/" + std::to_string(size));
}

void HttpServer::PutObject(const std::string& manifestPath, const std::string& content) {
    std::string stream;
    if (platform::Bzip2CompressBuffer(content, stream) != BZ_OK) throw std::runtime_error("bzip2 compression failed");
    Put(manifestPath + ".bz2", std::move(stream));
}

void HttpServer::Script(const std::string& path, Reply reply, int times) {
    std::lock_guard lock(mutex_);
    // Scripts are tried in the order they were added, and the first that fits is used until its
    // `times` run out: a script for two requests followed by another for the same path answers the
    // first two, then the other takes over. A count of zero or less never runs out, and the path
    // "*" fits every request.
    scripts_.push_back({Slashes(path), std::move(reply), times});
}

void HttpServer::Missing(const std::string& objectName, int times) {
    std::lock_guard lock(mutex_);
    // Repeated calls add up. The count goes down only when a batch answer reports the object as
    // missing.
    missing_[Slashes(objectName)] += times;
}

std::vector<HttpServer::Request> HttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the test can look through it while connections go on adding requests.
    return requests_;
}

void HttpServer::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void HttpServer::Run() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (Poll(fds, 2, -1) < 0) {
            if (Interrupted()) continue;
            return;
        }
        // Checked before the listener, so a connection that arrives together with the stop is no
        // longer accepted.
        if (fds[1].revents) return;  // the connection threads see the same wake-up
        if (!(fds[0].revents & POLLIN)) continue;
        const Socket fd = Accept(listenFd_);
        if (fd == kNoSocket) continue;
        {
            std::lock_guard lock(mutex_);
            // Counted here and not in the new thread, so the highest number does not depend on
            // when that thread gets to run.
            mostConnections_ = std::max(mostConnections_, ++connections_);
        }
        connectionThreads_.emplace_back([this, fd] {
            ServeConnection(fd);
            {
                std::lock_guard lock(mutex_);
                // Counted down before the close, so a client that waits for CloseSocket to end its
                // connection before opening the next is not counted twice.
                --connections_;
            }
            CloseSocket(fd);
        });
    }
}

int HttpServer::MostConnectionsAtOnce() const {
    std::lock_guard lock(mutex_);
    return mostConnections_;
}

void HttpServer::ServeConnection(Socket fd) {
    std::string in;
    std::size_t headerEnd;
    // Searches from the start each time, so a blank line split between two reads is still found.
    while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos)
        if (!ReceiveMore(fd, in)) return;

    Request request;
    {
        std::size_t lineEnd = in.find("\r\n");
        const std::string requestLine = in.substr(0, lineEnd);
        const auto sp1 = requestLine.find(' ');
        const auto sp2 = requestLine.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) return;
        request.method = requestLine.substr(0, sp1);
        request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        // The query is cut off before decoding, so an encoded question mark stays part of the
        // path. The leading slash goes because objects are stored without one.
        std::string path = request.target.substr(0, request.target.find('?'));
        if (!path.empty() && path.front() == '/') path.erase(0, 1);
        request.path = PercentDecode(path);
        std::size_t pos = lineEnd + 2;
        // headerEnd is where the last header's line break starts, so the search for a line end
        // always succeeds. Without headers `pos` is already past it and the loop does not run.
        while (pos < headerEnd) {
            const std::size_t end = in.find("\r\n", pos);
            const std::string line = in.substr(pos, end - pos);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                // For a value of blanks only, the search gives npos and the whole value is erased.
                value.erase(0, value.find_first_not_of(" \t"));
                // Header names do not depend on case, so they are kept in lower case, the form in
                // which the lookups here ask for them. A repeated header replaces the earlier one.
                request.headers[ToLower(line.substr(0, colon))] = value;
            }
            pos = end + 2;
        }
    }

    std::size_t contentLength = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end())
        contentLength = std::stoull(it->second);
    if (contentLength > MaxRequestBytes) return;
    // A client that sends this header may hold its body back until it gets the interim answer, so
    // that has to go out before the body is read.
    if (auto it = request.headers.find("expect"); it != request.headers.end() && ToLower(it->second) == "100-continue") {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!SendAll(fd, kContinue, sizeof kContinue - 1)) return;
    }
    // Whatever came in after the blank line is already the start of the body and must be kept.
    in.erase(0, headerEnd + 4);
    while (in.size() < contentLength)
        if (!ReceiveMore(fd, in)) return;
    request.body = in.substr(0, contentLength);

    const Reply reply = ReplyFor(request);  // records the request before anything is sent
    // The request is on record by now, so a test can wait for it, look at it and then release the
    // reply. After 60 seconds the reply goes out anyway.
    if (reply.hold.valid()) reply.hold.wait_for(std::chrono::seconds(60));
    const std::string body = *reply.body + reply.trailer;

    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    // The length covers the whole body even if dropAfter will cut it, so the client can tell that
    // bytes are missing. Without the header, the end of the connection marks the end of the body.
    if (reply.sendContentLength)
        head += "Content-Length: " + std::to_string(reply.declaredLength.value_or(body.size())) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!SendAll(fd, head.data(), head.size())) return;

    const std::size_t limit = std::min(body.size(), reply.dropAfter.value_or(body.size()));
    const std::size_t piece = reply.pieceSize ? reply.pieceSize : std::max<std::size_t>(limit, 1);
    for (std::size_t sent = 0; sent < limit;) {
        if (sent > 0 && reply.pieceDelay.count() > 0) {
            // The wait doubles as a sleep that the destructor can cut short, as its byte makes
            // wakeFd_[0] readable.
            pollfd wake{wakeFd_[0], POLLIN, 0};
            if (Poll(&wake, 1, static_cast<int>(reply.pieceDelay.count())) > 0) return;  // stopping
        }
        if (reply.resume.valid() && sent == reply.pauseAfter) reply.resume.wait_for(std::chrono::seconds(60));
        std::size_t n = std::min(piece, limit - sent);
        // Shortens the piece so that `sent` lands exactly on pauseAfter, where the check above
        // waits. With pieces of 1000 and a pause after 1500, it sends 1000, then 500, then waits.
        // A pauseAfter of 0 waits after the headers; one at or beyond `limit` never does.
        if (reply.resume.valid() && sent < reply.pauseAfter) n = std::min(n, reply.pauseAfter - sent);
        // Noted before the send, so the time is on record before the client can have the complete
        // body.
        if (sent + n == limit) MarkLastPiece(request.number);
        if (!SendAll(fd, body.data() + sent, n)) return;
        sent += n;
    }
    if (reply.dropAfter) ::shutdown(fd, kShutBoth);
}

void HttpServer::MarkLastPiece(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    // Looks for the number and not a position, since ClearRequests may have emptied the list while
    // this reply was being sent; then nothing is marked.
    for (auto& recorded : requests_)
        if (recorded.number == number) recorded.lastPieceSent = std::chrono::steady_clock::now();
}

HttpServer::Reply HttpServer::ReplyFor(Request& request) {
    std::lock_guard lock(mutex_);
    Reply reply;
    // The answer comes about in three steps under one lock: a fitting script, then the usual
    // content if the script set no body, then the record of the request. Thus requests that arrive
    // together still use up scripts and versions one at a time.
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (it->path != "*" && it->path != Slashes(request.path)) continue;
        reply = it->reply;
        if (it->times > 0 && --it->times == 0) scripts_.erase(it);
        break;
    }
    if (!reply.body) {
        if (request.method == "POST" && request.path == "download.php") {
            reply.body = BatchAnswer(request);
        } else if (objects_.count(Slashes(request.path))) {
            AnswerObject(request, Slashes(request.path), reply);
            // An object that changes with every request: the next version now.
            if (auto later = laterVersions_.find(Slashes(request.path));
                later != laterVersions_.end() && !later->second.empty()) {
                // Done after AnswerObject has copied the current body and its validators into the
                // reply, so this request still gets a matching set.
                StoreLocked(later->first, std::move(later->second.front()));
                later->second.erase(later->second.begin());
            }
        } else {
            reply.status = 404;
            reply.contentType = "text/html; charset=UTF-8";
            reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
        }
    }
    if (request.method == "POST" && request.path == "download.php" && request.batch.empty()) {
        // Scripted replies still record which objects the batch named.
        try {
            // BatchAnswer fills the batch when it makes the answer, so this runs for a scripted
            // body or a list it could not read. If the list cannot be read here either, the batch
            // stays empty and the reply goes out all the same.
            const std::string field = request.body.rfind("files=", 0) == 0 ? request.body.substr(6) : "";
            const std::string list = Bz2Decompress(PercentDecode(field, true));
            for (std::size_t start = 0;;) {
                const auto star = list.find('*', start);
                request.batch.push_back(list.substr(start, star - start));
                if (star == std::string::npos) break;
                start = star + 1;
            }
        } catch (const std::exception&) {
        }
    }
    request.received = std::chrono::steady_clock::now();
    // `request` is the caller's own object, so ServeConnection sees the number too and can pass it
    // to MarkLastPiece.
    request.number = ++requestCount_;
    requests_.push_back(request);
    return reply;
}

// Called with the mutex held.
std::string HttpServer::BatchAnswer(Request& request) {
    std::string list;
    try {
        if (request.body.rfind("files=", 0) != 0) throw std::runtime_error("no files field");
        list = Bz2Decompress(PercentDecode(request.body.substr(6), true));
    } catch (const std::exception&) {
        return "Bad request";
    }
    // The names are separated by stars: "a*b" gives "a" and "b". An empty list gives one empty
    // name, and so does a star at the end.
    for (std::size_t start = 0;;) {
        const auto star = list.find('*', start);
        request.batch.push_back(list.substr(start, star - start));
        if (star == std::string::npos) break;
        start = star + 1;
    }
    std::string answer;
    for (const std::string& name : request.batch) {
        const std::string key = Slashes(name);
        auto miss = missing_.find(key);
        auto obj = objects_.find(key);
        // The answer stops at the first object that is not there: for "a*b*c" without b it is a's
        // body followed by "Missing b", and c is not looked at. The name is repeated as the client
        // wrote it, not in the form used as key.
        if ((miss != missing_.end() && miss->second > 0) || obj == objects_.end()) {
            if (miss != missing_.end() && miss->second > 0) --miss->second;
            answer += "Missing " + name;
            break;
        }
        answer += obj->second.body;
    }
    return answer;
}

ClosedPort::ClosedPort() {
#ifdef _WIN32
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) throw std::runtime_error("Winsock failed to start");
#endif
    auto s = NewSocket();
    using Socket = decltype(s);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is bound but never listens, so connecting to it is refused, while the binding
    // keeps other programs from getting the port. Cast to the socket type, -1 equals
    // INVALID_SOCKET on Windows and the failure value of socket() elsewhere.
    if (s == static_cast<Socket>(-1) || !BindOnly(s, addr)) {
        if (s != static_cast<Socket>(-1)) CloseSocket(s);
        throw std::runtime_error("cannot reserve a closed port");
    }
    // An integer of this type holds a Windows SOCKET as well as a POSIX descriptor; the destructor
    // casts it back.
    socket_ = static_cast<std::uintptr_t>(s);
    port_ = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() {
#ifdef _WIN32
    // The port is free for others from here on. The socket is closed before WSACleanup, which
    // balances the constructor's WSAStartup.
    CloseSocket(static_cast<SOCKET>(socket_));
    ::WSACleanup();
#else
    CloseSocket(static_cast<int>(socket_));
#endif
}

std::string ClosedPort::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

}  // namespace vorn::test
