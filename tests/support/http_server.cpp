#include "tests/support/http_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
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
SOCKET Accept(SOCKET listener) { return ::accept(listener, nullptr, nullptr); }
bool Listen(SOCKET s, sockaddr_in& addr) {
    Length len = sizeof addr;
    return ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(s, 16) == 0 &&
           ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
}
// Winsock polls only sockets, so the wake-up is a connected pair of them.
bool WakePair(SOCKET pair[2]) {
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
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutBoth = SHUT_RDWR;
int Poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
bool Interrupted() { return errno == EINTR; }
void CloseSocket(int fd) { ::close(fd); }
int NewSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
int Accept(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
bool Listen(int fd, sockaddr_in& addr) {
    Length len = sizeof addr;
    return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0 &&
           ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
}
bool WakePair(int pair[2]) { return ::pipe2(pair, O_CLOEXEC) == 0; }
void Wake(int fd) {
    const char stop = 'x';
    [[maybe_unused]] auto n = ::write(fd, &stop, 1);
}
#endif

constexpr int IoTimeoutMs = 5000;                        // one stalled read or write
constexpr std::size_t MaxRequestBytes = 64 * 1024 * 1024;  // headers and body together

std::string ToLower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string Slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Sends everything, or gives up on a closed or stalled peer.
template <typename Socket>
bool SendAll(Socket fd, const char* data, std::size_t size) {
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        if (Poll(&p, 1, IoTimeoutMs) <= 0) return false;
        const auto n = ::send(fd, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), kSendFlags);
        if (n < 0 && Interrupted()) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Receives more bytes into `into`; false on close, error or time-out.
template <typename Socket>
bool ReceiveMore(Socket fd, std::string& into) {
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (Poll(&p, 1, IoTimeoutMs) <= 0) return false;
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && Interrupted()) continue;
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
        return into.size() <= MaxRequestBytes;
    }
}

}  // namespace

std::string PercentDecode(const std::string& text, bool formField) {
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
    r.trailer = std::move(bytes);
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
    if (!Listen(listenFd_, addr) || !WakePair(wakeFd_)) {
        CloseSocket(listenFd_);
        throw std::runtime_error("cannot start the test HTTP server");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
}

HttpServer::~HttpServer() {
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
    objects_[Slashes(path)] = std::move(body);
}

void HttpServer::PutObject(const std::string& manifestPath, const std::string& content) {
    std::string stream;
    if (platform::Bzip2CompressBuffer(content, stream) != BZ_OK) throw std::runtime_error("bzip2 compression failed");
    Put(manifestPath + ".bz2", std::move(stream));
}

void HttpServer::Script(const std::string& path, Reply reply, int times) {
    std::lock_guard lock(mutex_);
    scripts_.push_back({Slashes(path), std::move(reply), times});
}

void HttpServer::Missing(const std::string& objectName, int times) {
    std::lock_guard lock(mutex_);
    missing_[Slashes(objectName)] += times;
}

std::vector<HttpServer::Request> HttpServer::Requests() const {
    std::lock_guard lock(mutex_);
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
        if (fds[1].revents) return;  // the connection threads see the same wake-up
        if (!(fds[0].revents & POLLIN)) continue;
        const Socket fd = Accept(listenFd_);
        if (fd == kNoSocket) continue;
        {
            std::lock_guard lock(mutex_);
            mostConnections_ = std::max(mostConnections_, ++connections_);
        }
        connectionThreads_.emplace_back([this, fd] {
            ServeConnection(fd);
            {
                std::lock_guard lock(mutex_);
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
        std::string path = request.target.substr(0, request.target.find('?'));
        if (!path.empty() && path.front() == '/') path.erase(0, 1);
        request.path = PercentDecode(path);
        std::size_t pos = lineEnd + 2;
        while (pos < headerEnd) {
            const std::size_t end = in.find("\r\n", pos);
            const std::string line = in.substr(pos, end - pos);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                request.headers[ToLower(line.substr(0, colon))] = value;
            }
            pos = end + 2;
        }
    }

    std::size_t contentLength = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end())
        contentLength = std::stoull(it->second);
    if (contentLength > MaxRequestBytes) return;
    if (auto it = request.headers.find("expect"); it != request.headers.end() && ToLower(it->second) == "100-continue") {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!SendAll(fd, kContinue, sizeof kContinue - 1)) return;
    }
    in.erase(0, headerEnd + 4);
    while (in.size() < contentLength)
        if (!ReceiveMore(fd, in)) return;
    request.body = in.substr(0, contentLength);

    const Reply reply = ReplyFor(request);  // records the request before anything is sent
    const std::string body = *reply.body + reply.trailer;

    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    if (reply.sendContentLength)
        head += "Content-Length: " + std::to_string(reply.declaredLength.value_or(body.size())) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!SendAll(fd, head.data(), head.size())) return;

    const std::size_t limit = std::min(body.size(), reply.dropAfter.value_or(body.size()));
    const std::size_t piece = reply.pieceSize ? reply.pieceSize : std::max<std::size_t>(limit, 1);
    for (std::size_t sent = 0; sent < limit;) {
        if (sent > 0 && reply.pieceDelay.count() > 0) {
            pollfd wake{wakeFd_[0], POLLIN, 0};
            if (Poll(&wake, 1, static_cast<int>(reply.pieceDelay.count())) > 0) return;  // stopping
        }
        const std::size_t n = std::min(piece, limit - sent);
        if (sent + n == limit) MarkLastPiece(request.number);
        if (!SendAll(fd, body.data() + sent, n)) return;
        sent += n;
    }
    if (reply.dropAfter) ::shutdown(fd, kShutBoth);
}

void HttpServer::MarkLastPiece(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    for (auto& recorded : requests_)
        if (recorded.number == number) recorded.lastPieceSent = std::chrono::steady_clock::now();
}

HttpServer::Reply HttpServer::ReplyFor(Request& request) {
    std::lock_guard lock(mutex_);
    Reply reply;
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (it->path != "*" && it->path != Slashes(request.path)) continue;
        reply = it->reply;
        if (it->times > 0 && --it->times == 0) scripts_.erase(it);
        break;
    }
    if (!reply.body) {
        if (request.method == "POST" && request.path == "download.php") {
            reply.body = BatchAnswer(request);
        } else if (auto obj = objects_.find(Slashes(request.path)); obj != objects_.end()) {
            reply.body = obj->second;
        } else {
            reply.status = 404;
            reply.contentType = "text/html; charset=UTF-8";
            reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
        }
    }
    if (request.method == "POST" && request.path == "download.php" && request.batch.empty()) {
        // Scripted replies still record which objects the batch named.
        try {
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
        if ((miss != missing_.end() && miss->second > 0) || obj == objects_.end()) {
            if (miss != missing_.end() && miss->second > 0) --miss->second;
            answer += "Missing " + name;
            break;
        }
        answer += obj->second;
    }
    return answer;
}

}  // namespace vorn::test
