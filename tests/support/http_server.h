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
// Each connection is served on a thread of its own and answered with
// "Connection: close". Every wait is bounded; the destructor stops the
// server and joins its threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

        // A status code with an HTML page as its body.
        static Reply Html(int status, std::string page);
        // The normal answer, cut after `bytes` bytes of its body.
        static Reply DropAfter(std::size_t bytes);
        // The normal answer in pieces of `size` bytes.
        static Reply Pieces(std::size_t size, std::chrono::milliseconds delay = std::chrono::milliseconds(20));
        // The normal answer with `bytes` behind it.
        static Reply Append(std::string bytes);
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
    void Run();
    void ServeConnection(Socket fd);
    Reply ReplyFor(Request& request);
    void MarkLastPiece(std::uint64_t number);
    std::string BatchAnswer(Request& request);

    Socket listenFd_ = kNoSocket;
    int port_ = 0;
    // Written once to stop: the listener and every connection's pause wake up.
    Socket wakeFd_[2] = {kNoSocket, kNoSocket};
    mutable std::mutex mutex_;
    std::map<std::string, std::string> objects_;
    std::vector<Scripted> scripts_;
    std::map<std::string, int> missing_;
    std::vector<Request> requests_;
    std::uint64_t requestCount_ = 0;
    int connections_ = 0, mostConnections_ = 0;
    std::vector<std::thread> connectionThreads_;
    std::thread thread_;
};

// Percent-decoding of a URL or form text ("+" is a space in form fields).
std::string PercentDecode(const std::string& text, bool formField = false);
// The whole content of a bzip2 stream; throws std::runtime_error when damaged.
std::string Bz2Decompress(const std::string& stream);

}  // namespace vorn::test
