/*
 * Runs a minimal HTTP/1.1 server on a loopback port in its own thread, answering each connection
 * with a canned response chosen by exact path. The constructor binds a system-chosen port and
 * starts serve, which polls the listener so it notices stopping within about one check interval.
 * serve hands each connection to handle. Responses, the received requests and the gating state
 * share one mutex and condition variable. A gated response holds the server thread until release
 * or destruction, and waitForGatedRequest lets a test see that such a request arrived.
 */
#include "LocalHttpServer.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <sstream>

namespace
{
    // How often the server looks whether it should stop while no client connects.
    constexpr int stopCheckMs = 20;

    const char* reasonPhrase (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 302: return "Found";
            case 304: return "Not Modified";
            case 404: return "Not Found";
            default:  return "Status";
        }
    }

    // Loops until every byte is written; gives up when the socket stays unwritable for 5 s.
    void sendAll (juce::StreamingSocket& connection, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size())
        {
            // The framework's reads leave the socket non-blocking: a full send buffer
            // refuses the write until the client has read more.
            const auto n = connection.write (bytes.data() + sent, static_cast<int> (bytes.size() - sent));
            if (n > 0)
                sent += static_cast<size_t> (n);
            else if (connection.waitUntilReady (false, 5000) != 1)
                return;
        }
    }
}

LocalHttpServer::LocalHttpServer()
    : listener (std::make_unique<juce::StreamingSocket>())
{
   #ifdef SIGPIPE
    // A client that hangs up early must not end the test binary while the reply is sent.
    std::signal (SIGPIPE, SIG_IGN);
   #endif

    // Port 0 lets the system pick a free port; if binding fails, boundPort is not assigned and no
    // thread starts.
    if (! listener->createListener (0, "127.0.0.1"))
        return;

    const int port = listener->getBoundPort();
    if (port <= 0)
        return;

    boundPort = port;
    thread = std::thread ([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Setting released as well frees a handler blocked on a gated response, so join cannot
        // wait on it forever.
        stopping = true;
        released = true;
    }
    changed.notify_all();

    if (thread.joinable())
        thread.join();
}

std::string LocalHttpServer::url (const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string (boundPort) + path;
}

void LocalHttpServer::setResponse (const std::string& path, Response response)
{
    const std::lock_guard<std::mutex> lock (mutex);
    responses[path] = std::move (response);
}

void LocalHttpServer::setRedirect (const std::string& path, const std::string& target)
{
    Response response;
    response.status = 302;
    response.headers.emplace_back ("Location", target);
    setResponse (path, std::move (response));
}

void LocalHttpServer::release()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        released = true;
    }
    changed.notify_all();
}

bool LocalHttpServer::waitForGatedRequest (std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock (mutex);
    // True only if a gated request has arrived; a stop that ends the wait without one gives false.
    // The count only grows here, so once one arrives, later calls return true at once.
    return changed.wait_for (lock, timeout, [this] { return gatedArrivals > 0 || stopping; }) && gatedArrivals > 0;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return received;
}

bool LocalHttpServer::isStopping() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return stopping;
}

void LocalHttpServer::serve()
{
    while (! isStopping())
    {
        const int ready = listener->waitUntilReady (true, stopCheckMs);
        // Sleeps one interval on a listener error so the loop does not spin.
        if (ready < 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (stopCheckMs));
        if (ready != 1)
            continue;

        // The connection closes when the unique_ptr goes out of scope after handle returns.
        if (const std::unique_ptr<juce::StreamingSocket> connection { listener->waitForNextConnection() })
            handle (*connection);
    }
}

void LocalHttpServer::handle (juce::StreamingSocket& connection)
{
    std::string text;
    char buffer[4096];

    // Reads until the blank line that ends the headers; 5 s of silence, a closed connection or a
    // read error drops the request without a reply.
    while (text.find ("\r\n\r\n") == std::string::npos)
    {
        if (connection.waitUntilReady (true, 5000) != 1)
            return;

        const auto n = connection.read (buffer, static_cast<int> (sizeof (buffer)), false);
        if (n <= 0)
            return;
        text.append (buffer, static_cast<size_t> (n));
    }

    Request request;
    std::istringstream lines (text.substr (0, text.find ("\r\n\r\n")));
    std::string requestLine;
    std::getline (lines, requestLine);
    std::istringstream words (requestLine);
    words >> request.method >> request.path;
    // headerText is everything after the request line, including the blank line and any body bytes
    // already read.
    request.headerText = text.substr (requestLine.size() + 1);

    Response response;
    bool found = false;
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Recorded before the gate, so requests() shows a gated request while it is still held.
        received.push_back (request);

        if (const auto it = responses.find (request.path); it != responses.end())
        {
            response = it->second;
            found = true;
        }

        if (found && response.gated)
        {
            ++gatedArrivals;
            changed.notify_all();
            // The wait releases the lock, so tests can call setResponse, requests or release
            // meanwhile. released stays set, so one release also lets every later gated request
            // through.
            changed.wait (lock, [this] { return released || stopping; });
        }
    }

    // An unknown path keeps the default response fields and gets status 404.
    if (! found)
        response.status = 404;

    std::string reply = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonPhrase (response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        reply += name + ": " + value + "\r\n";

    // 304 carries no body by definition.
    if (response.status != 304)
        reply += "Content-Length: " + std::to_string (response.body.size()) + "\r\n";

    // Each connection carries exactly one request, so the reply tells the client the connection
    // closes after it.
    reply += "Connection: close\r\n\r\n";
    if (response.status != 304)
        reply += response.body;

    sendAll (connection, reply);
}
