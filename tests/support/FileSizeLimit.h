#pragma once

#if defined(__linux__)

#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

/** Runs fn in a child process whose file-size limit is limitBytes, with SIGXFSZ ignored:
    a write that crosses the limit is cut short (a partial count), the next one fails, as
    on a full disk. The child shares a copy of the caller's memory, so fn may use objects
    made before; no worker thread may be running then (a fork copies only this thread).
    fn's result comes back through a pipe; nothing when the child did not end normally.
*/
inline std::optional<std::string> runWithFileSizeLimit (rlim_t limitBytes, const std::function<std::string()>& fn)
{
    int fds[2];
    if (pipe (fds) != 0)
        return std::nullopt;

    const pid_t child = fork();
    if (child < 0)
    {
        close (fds[0]);
        close (fds[1]);
        return std::nullopt;
    }

    if (child == 0)
    {
        close (fds[0]);
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit {};
        getrlimit (RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limitBytes;
        if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
            _exit (2);

        const auto result = fn();
        for (size_t done = 0; done < result.size();)
        {
            const auto n = write (fds[1], result.data() + done, result.size() - done);
            if (n <= 0)
                _exit (3);
            done += static_cast<size_t> (n);
        }
        _exit (0);   // no destructors: they belong to the parent's objects
    }

    close (fds[1]);
    std::string result;
    char buffer[512];
    for (;;)
    {
        const auto n = read (fds[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        result.append (buffer, static_cast<size_t> (n));
    }
    close (fds[0]);

    int status = 0;
    if (waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return std::nullopt;
    return result;
}

#endif
