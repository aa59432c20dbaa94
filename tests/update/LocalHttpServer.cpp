#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace
{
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

    void sendAll (int connection, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size())
        {
            const auto n = ::send (connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t> (n);
        }
    }
}

LocalHttpServer::LocalHttpServer()
{
    if (::pipe (wakePipe) != 0)
        return;

    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;

    socklen_t length = sizeof (address);
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (fd, 16) != 0
        || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (fd);
        return;
    }

    listener = fd;
    boundPort = ntohs (address.sin_port);
    thread = std::thread ([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        released = true;
    }
    changed.notify_all();

    if (wakePipe[1] >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write (wakePipe[1], &byte, 1);
    }

    if (thread.joinable())
        thread.join();

    for (const int fd : { listener, wakePipe[0], wakePipe[1] })
        if (fd >= 0)
            ::close (fd);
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
    return changed.wait_for (lock, timeout, [this] { return gatedArrivals > 0 || stopping; }) && gatedArrivals > 0;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return received;
}

void LocalHttpServer::serve()
{
    for (;;)
    {
        pollfd fds[2] { { listener, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0)
            continue;

        if ((fds[1].revents & POLLIN) != 0)
            return;

        if ((fds[0].revents & POLLIN) != 0)
        {
            const int connection = ::accept (listener, nullptr, nullptr);
            if (connection >= 0)
            {
                handle (connection);
                ::close (connection);
            }
        }
    }
}

void LocalHttpServer::handle (int connection)
{
    std::string text;
    char buffer[4096];

    while (text.find ("\r\n\r\n") == std::string::npos)
    {
        pollfd fd { connection, POLLIN, 0 };
        if (::poll (&fd, 1, 5000) <= 0)
            return;

        const auto n = ::recv (connection, buffer, sizeof (buffer), 0);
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
    request.headerText = text.substr (requestLine.size() + 1);

    Response response;
    bool found = false;
    {
        std::unique_lock<std::mutex> lock (mutex);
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
            changed.wait (lock, [this] { return released || stopping; });
        }
    }

    if (! found)
        response.status = 404;

    std::string reply = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonPhrase (response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        reply += name + ": " + value + "\r\n";

    // 304 carries no body by definition.
    if (response.status != 304)
        reply += "Content-Length: " + std::to_string (response.body.size()) + "\r\n";

    reply += "Connection: close\r\n\r\n";
    if (response.status != 304)
        reply += response.body;

    sendAll (connection, reply);
}
