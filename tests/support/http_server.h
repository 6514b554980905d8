#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the update pass.
//
// It serves objects by path (GET) and answers POSTs to download.php the way
// the update server does: the form field `files` is percent-decoded, bzip2-
// unpacked and split on "*"; the reply is the concatenation of the named
// objects, or "Missing " + name in place of the first one it does not have.
//
// Every request is recorded. Faults are injected by scripting the reply of
// the next request(s) to a path: a status with an HTML page, a connection
// dropped after some bytes, a Content-Length that lies, delivery in small
// slow pieces, or an object that is "Missing" for a number of batches.
//
// Objects are served as a static host serves them: with an ETag and a
// Last-Modified validator that change whenever the object does, and
// "Range: bytes=N-" (or N-M) answered with 206 and Content-Range, guarded by
// If-Range (a validator that no longer matches gets the whole object, 200).
// Switches make it a worse host: one that ignores ranges, one that sends
// fewer validators, an object that changes with every request.
// ClosedPort gives the address of a server that is down.
//
// Each connection is served on a thread of its own and answered with
// "Connection: close". Every wait is bounded; the destructor stops the
// server and joins its threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vorn::test {

class HttpServer {
public:
    // How one request is answered.
    struct Reply {
        int status = 200;
        // The body to send; none: the normal answer for the request (the object,
        // the batch reply, or 404).
        std::optional<std::string> body;
        std::string contentType = "application/octet-stream";
        bool sendContentLength = true;
        // A Content-Length that differs from the body's real length.
        std::optional<std::size_t> declaredLength;
        // Close the connection after this many bytes of the body.
        std::optional<std::size_t> dropAfter;
        // Send the body in pieces of this many bytes (0: all at once), with a
        // pause between pieces, so that the client sees them as separate chunks.
        std::size_t pieceSize = 0;
        std::chrono::milliseconds pieceDelay{0};
        // Bytes sent after the normal answer.
        std::string trailer;
        // Nothing is sent until this is ready (60 s at most), so that a
        // client stays in its request as long as a test needs.
        std::shared_future<void> hold;
        // Once this many bytes of the body are out, nothing more is sent
        // until `resume` is ready (60 s at most): the client holds part of
        // the reply while a test changes the world around it.
        std::size_t pauseAfter = 0;
        std::shared_future<void> resume;
        // Header lines beyond the status, type and length, e.g. {"ETag", "\"1\""}.
        std::vector<std::pair<std::string, std::string>> headers;

        // A status code with an HTML page as its body.
        static Reply Html(int status, std::string page);
        // The normal answer, cut after `bytes` bytes of its body.
        static Reply DropAfter(std::size_t bytes);
        // The normal answer in pieces of `size` bytes.
        static Reply Pieces(std::size_t size, std::chrono::milliseconds delay = std::chrono::milliseconds(20));
        // The normal answer with `bytes` behind it.
        static Reply Append(std::string bytes);
        // A redirect with an empty body, to `location` (none: no Location at all).
        static Reply Redirect(int status, std::string location = {});
    };

    struct Request {
        std::string method;
        std::string target;  // as sent, percent-encoding kept, e.g. "/data/town%20one.dat.bz2"
        std::string path;    // decoded, without the leading "/" and the query
        std::string body;    // raw request body
        std::map<std::string, std::string> headers;  // names in lower case
        // For a POST to download.php: the decoded object names of the batch list.
        std::vector<std::string> batch;
        // When the whole request had been read.
        std::chrono::steady_clock::time_point received{};
        // When the last piece of the reply's body began to go out: anything the
        // client sends after reading the whole reply comes later. None before.
        std::optional<std::chrono::steady_clock::time_point> lastPieceSent;
        std::uint64_t number = 0;  // counts the requests in the order received
    };

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string BaseUrl() const;

    // Serves `body` at `path` (decoded, no leading "/", "/"-separated).
    // Batch names are looked up here too, with "\" read as "/".
    void Put(const std::string& path, std::string body);
    // Serves `content` as the object of a manifest path: `path` with "/" for
    // "\" plus ".bz2", holding the bzip2 stream of the content.
    void PutObject(const std::string& manifestPath, const std::string& content);

    // The next `times` requests to `path` (negative: every request) get
    // `reply`. The path "*" matches any request. Earlier scripts come first.
    void Script(const std::string& path, Reply reply, int times = 1);
    // Serves `versions` at `path`, one per request: the first now, the next
    // one after each request for it; the last stays. Each has its own
    // validators, as a server that republishes the object between requests.
    void PutVersions(const std::string& path, std::vector<std::string> versions);

    // Which validators object replies carry (all by default). Without an
    // ETag and a Last-Modified a client has nothing to guard a resume with.
    enum class Validators { ETagAndLastModified, ETagOnly, LastModifiedOnly, None };
    void SendValidators(Validators validators);
    // On: a host without range support, answering every GET with 200 and the
    // whole object, and no Accept-Ranges.
    void IgnoreRanges(bool on = true);
    // The validators that a reply for `path` carries now (empty when not sent).
    std::string ETagOf(const std::string& path) const;
    std::string LastModifiedOf(const std::string& path) const;

    // The next `times` batches that name `objectName` answer "Missing " +
    // that name in its place. Names compare with "\" read as "/".
    void Missing(const std::string& objectName, int times = 1);

    std::vector<Request> Requests() const;
    void ClearRequests();
    // The most connections that were being served at the same time.
    int MostConnectionsAtOnce() const;

private:
    // A socket: a descriptor here, a SOCKET (a pointer-sized handle) on Windows.
#ifdef _WIN32
    using Socket = std::uintptr_t;
#else
    using Socket = int;
#endif
    static constexpr Socket kNoSocket = static_cast<Socket>(-1);

    struct Scripted {
        std::string path;
        Reply reply;
        int times;
    };
    struct Stored {
        std::string body;
        std::uint64_t version = 0;  // which Put made it: the validators derive from it
    };
    void Run();
    void ServeConnection(Socket fd);
    Reply ReplyFor(Request& request);
    void AnswerObject(const Request& request, const std::string& key, Reply& reply);  // mutex held
    void StoreLocked(const std::string& key, std::string body);
    void MarkLastPiece(std::uint64_t number);
    std::string BatchAnswer(Request& request);

    Socket listenFd_ = kNoSocket;
    int port_ = 0;
    // Written once to stop: the listener and every connection's pause wake up.
    Socket wakeFd_[2] = {kNoSocket, kNoSocket};
    mutable std::mutex mutex_;
    std::map<std::string, Stored> objects_;
    std::map<std::string, std::vector<std::string>> laterVersions_;
    std::uint64_t puts_ = 0;
    Validators validators_ = Validators::ETagAndLastModified;
    bool ignoreRanges_ = false;
    std::vector<Scripted> scripts_;
    std::map<std::string, int> missing_;
    std::vector<Request> requests_;
    std::uint64_t requestCount_ = 0;
    int connections_ = 0, mostConnections_ = 0;
    std::vector<std::thread> connectionThreads_;
    std::thread thread_;
};

// A loopback port on which nothing listens (it stays bound, so no other
// program takes it): connections to it are refused, as to a server that is
// down.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int Port() const { return port_; }
    std::string BaseUrl() const;  // "http://127.0.0.1:PORT/"

private:
    std::uintptr_t socket_;
    int port_ = 0;
};

// Percent-decoding of a URL or form text ("+" is a space in form fields).
std::string PercentDecode(const std::string& text, bool formField = false);
// The whole content of a bzip2 stream; throws std::runtime_error when damaged.
std::string Bz2Decompress(const std::string& stream);

}  // namespace vorn::test
