#pragma once
// Standard output and standard error as streams that remember the first write that failed,
// so that a listing cut short by a full disk (or /dev/full) ends the command with an error
// instead of a false "done". A closed pipe (EPIPE) is told apart: the reader went away, and
// that ends the output quietly.

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace vantrel::app {

class CheckedOutputBuffer : public std::streambuf {
public:
    // file: stdout or stderr (or any stream opened for writing). Nothing is closed here.
    explicit CheckedOutputBuffer(std::FILE* file);
    ~CheckedOutputBuffer() override;
    CheckedOutputBuffer(const CheckedOutputBuffer&) = delete;
    CheckedOutputBuffer& operator=(const CheckedOutputBuffer&) = delete;

    // The errno of the first write that failed or came up short; 0 while all went out. Once
    // a write failed, the rest is dropped.
    int firstError() const { return firstError_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

private:
    bool drain();

    std::FILE* file_;
    std::vector<char> buffer_;
    int firstError_ = 0;
};

// Flushes both streams after a command and turns a failed write into the exit status:
// status stays as it is when all was written (or the reader of standard output went away);
// otherwise it becomes 1 if it was 0, and a message naming the stream and the reason goes
// to standard error (when that one still works). Streams over other buffers are judged by
// their state alone.
int settleOutputStreams(int status, std::ostream& out, std::ostream& err);

}  // namespace vantrel::app
