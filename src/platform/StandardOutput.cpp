#include "platform/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <stdio_ext.h>
#include <streambuf>
#include <unistd.h>

namespace platform {

namespace {

class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer() { setp(m_buffer, m_buffer + sizeof m_buffer); }
    int Error() const { return m_error; }
    void Discard()
    {
        setp(m_buffer, m_buffer + sizeof m_buffer);
        m_error = 0;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    // Writes what the buffer holds; after a failure it holds nothing more (the output is lost and
    // the reason kept).
    bool Drain()
    {
        const char *p = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        setp(m_buffer, m_buffer + sizeof m_buffer);
        if (m_error != 0)
            return false;
        while (left > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd ready = {STDOUT_FILENO, POLLOUT, 0}; // a non-blocking descriptor from the caller
                ::poll(&ready, 1, -1);
                continue;
            }
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                return false;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return true;
    }

    char m_buffer[65536];
    int m_error = 0;
};

DescriptorBuffer *g_buffer = nullptr;

} // namespace

void TakeOverStandardOutput()
{
    if (g_buffer)
        return;
    std::cout.flush();
    std::fflush(stdout);
    g_buffer = new DescriptorBuffer; // lives to the end of the process: std::cout may print at exit
    std::cout.rdbuf(g_buffer);
}

std::optional<std::string> FlushStandardOutput()
{
    std::cout.clear(std::cout.rdstate() & ~std::ios::badbit); // so that flush() runs and reports anew
    std::cout.flush();
    errno = 0;
    const bool cFailed = std::fflush(stdout) != 0 || std::ferror(stdout);
    const int cError = errno;
    if (g_buffer && g_buffer->Error() != 0)
        return std::string(std::strerror(g_buffer->Error()));
    if (cFailed || std::cout.bad())
        return std::string(cError != 0 ? std::strerror(cError) : "write error");
    return std::nullopt;
}

void DiscardStandardOutput()
{
    if (g_buffer)
        g_buffer->Discard();
    ::__fpurge(stdout);
    std::clearerr(stdout);
    std::cout.clear();
}

std::optional<std::string> CloseStandardOutput()
{
    if (auto failed = FlushStandardOutput())
        return failed;
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int failed = ::close(STDOUT_FILENO) != 0 ? errno : 0;
    if (nothing >= 0) {
        ::dup2(nothing, STDOUT_FILENO);
        ::close(nothing);
    }
    if (failed != 0 && failed != EINTR && failed != EBADF)
        return std::string(std::strerror(failed));
    return std::nullopt;
}

} // namespace platform
