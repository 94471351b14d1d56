#include "app/CheckedOutput.h"

#include <cerrno>
#include <cstring>

namespace vantrel::app {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

int errorOf(std::ostream& stream) {
    if (const auto* checked = dynamic_cast<const CheckedOutputBuffer*>(stream.rdbuf())) {
        if (checked->firstError() != 0) return checked->firstError();
    }
    return stream.bad() || stream.fail() ? EIO : 0;
}

}  // namespace

CheckedOutputBuffer::CheckedOutputBuffer(std::FILE* file) : file_(file), buffer_(kBufferBytes) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

CheckedOutputBuffer::~CheckedOutputBuffer() { sync(); }

bool CheckedOutputBuffer::drain() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (firstError_ != 0) return false;
    if (pending == 0) return true;
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, pending, file_) != pending) {
        firstError_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

CheckedOutputBuffer::int_type CheckedOutputBuffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize CheckedOutputBuffer::xsputn(const char* bytes, std::streamsize count) {
    if (firstError_ != 0) return 0;
    // A part at least as large as the buffer (a long listing goes out in such parts) is
    // written as it is, after what the buffer holds, rather than copied through it.
    if (count >= static_cast<std::streamsize>(buffer_.size())) {
        if (!drain()) return 0;
        errno = 0;
        if (std::fwrite(bytes, 1, static_cast<std::size_t>(count), file_) != static_cast<std::size_t>(count)) {
            firstError_ = errno != 0 ? errno : EIO;
            return 0;
        }
        return count;
    }
    std::streamsize done = 0;
    while (done < count) {
        if (pptr() == epptr() && !drain()) return done;
        const std::streamsize room = epptr() - pptr();
        const std::streamsize piece = std::min(room, count - done);
        std::memcpy(pptr(), bytes + done, static_cast<std::size_t>(piece));
        pbump(static_cast<int>(piece));
        done += piece;
    }
    return done;
}

int CheckedOutputBuffer::sync() {
    if (!drain()) return -1;
    errno = 0;
    if (std::fflush(file_) != 0) {
        firstError_ = errno != 0 ? errno : EIO;
        return -1;
    }
    return 0;
}

int settleOutputStreams(int status, std::ostream& out, std::ostream& err) {
    out.flush();
    const int outError = errorOf(out);
    if (outError == EPIPE) return status;
    if (outError != 0) {
        err << "vantrel: standard output could not be written (" << std::strerror(outError)
            << "); what it shows is cut short\n";
    }
    err.flush();
    const int errError = errorOf(err);
    if ((outError != 0 || (errError != 0 && errError != EPIPE)) && status == 0) return 1;
    return status;
}

}  // namespace vantrel::app
