#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace juce { class StreamingSocket; }

/** A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for the update tests, on the
    framework's sockets so that it runs on Linux and Windows alike. It
    answers each connection with the response registered for the request's path and
    closes it; a gated response is held back until release() is called, so a test can
    keep a check "in flight" for as long as it needs.
*/
class LocalHttpServer
{
public:
    struct Response
    {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool gated = false;
    };

    struct Request
    {
        std::string method;
        std::string path;
        std::string headerText;  // every header line as received
    };

    LocalHttpServer();
    ~LocalHttpServer();

    LocalHttpServer (const LocalHttpServer&) = delete;
    LocalHttpServer& operator= (const LocalHttpServer&) = delete;

    bool isListening() const noexcept { return boundPort > 0; }
    int port() const noexcept { return boundPort; }

    /** "http://127.0.0.1:<port>" + path. */
    std::string url (const std::string& path) const;

    void setResponse (const std::string& path, Response response);

    /** path answers 302 with Location: target. */
    void setRedirect (const std::string& path, const std::string& target);

    /** Lets gated responses go (also the ones that arrive later). */
    void release();

    /** Blocks until a gated request has arrived (so the client is surely waiting); false
        when none arrived within the timeout. */
    bool waitForGatedRequest (std::chrono::milliseconds timeout = std::chrono::seconds (20));

    std::vector<Request> requests() const;

private:
    void serve();
    void handle (juce::StreamingSocket& connection);
    bool isStopping() const;

    std::unique_ptr<juce::StreamingSocket> listener;
    int boundPort = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Response> responses;
    std::vector<Request> received;
    bool released = false;
    bool stopping = false;
    int gatedArrivals = 0;

    std::thread thread;
};
