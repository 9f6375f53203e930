#pragma once

// Runs a piece of work in a child process whose heap may grow only by a
// given amount: work that must stay small whatever its input fails there,
// instead of taking the machine's memory or passing by luck.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <string>

namespace MemoryLimit
{
    /// The process's data size now (VmData), in bytes; 0 when unknown.
    inline std::size_t currentDataBytes()
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmData:", 0) == 0)
                return static_cast<std::size_t>(std::stoull(line.substr(7))) * 1024;
        }
        return 0;
    }

    /// The exit code of `body`, run in a forked child whose data may grow by
    /// at most `extraBytes` (an exception in the body exits with 98); -1 when
    /// the child did not exit by itself. The body must not need the event
    /// loop or other threads: only the forking thread lives on in the child.
    inline int exitCodeWithin(std::size_t extraBytes, const std::function<int()> &body)
    {
        const pid_t child = ::fork();
        if (child < 0)
            return -1;
        if (child == 0) {
            const auto limit = static_cast<rlim_t>(currentDataBytes() + extraBytes);
            const rlimit bound { limit, limit };
            int code = 97;
            if (::setrlimit(RLIMIT_DATA, &bound) == 0) {
                try {
                    code = body();
                } catch (...) {
                    code = 98;
                }
            }
            ::_exit(code);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}
