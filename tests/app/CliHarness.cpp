#include "CliHarness.h"

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TempDir.h"
#include "app/CommandLine.h"

namespace vantrel::testing {
namespace {

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string readAll(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string field(const std::string& text) { return std::to_string(text.size()) + "\n" + text; }

std::string takeField(std::istringstream& in) {
    std::size_t length = 0;
    in >> length;
    in.get();
    std::string text(length, '\0');
    in.read(text.data(), static_cast<std::streamsize>(length));
    return text;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

CliResult runCli(const std::vector<std::string>& arguments, std::function<bool()> interrupted) {
    std::ostringstream out;
    std::ostringstream err;
    if (!interrupted) interrupted = [] { return false; };
    app::Console console{out, err, false, interrupted};
    // Asked at every look, not every 5 ms: a scan of a test image ends within a few ms, and a
    // test that interrupts on a condition must see every moment of it.
    console.lookInterval = std::chrono::microseconds(0);
    CliResult result;
    result.status = app::runCommandLine(arguments, console);
    result.out = out.str();
    result.err = err.str();
    return result;
}

CliResult runCliInChild(const std::vector<std::string>& arguments, const std::function<bool()>& prepare) {
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(channel[0]);
        CliResult result;
        if (!prepare()) {
            result.status = kChildSetupFailed;
        } else {
            result = runCli(arguments);
        }
        writeAll(channel[1], field(std::to_string(result.status)) + field(result.out) + field(result.err));
        ::_exit(0);
    }
    ::close(channel[1]);
    std::istringstream in(readAll(channel[0]));
    ::close(channel[0]);
    int waitStatus = 0;
    ::waitpid(child, &waitStatus, 0);

    CliResult result;
    const std::string status = takeField(in);
    result.status = status.empty() ? statusOf(waitStatus) : std::stoi(status);
    result.out = takeField(in);
    result.err = takeField(in);
    return result;
}

bool becomeNobody() {
    constexpr uid_t kNobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && ::geteuid() == kNobody;
}

std::filesystem::path programPath() { return VANTREL_PROGRAM_PATH; }

CliResult runProgram(const std::vector<std::string>& arguments, bool interruptPending) {
    TempDir capture;
    const std::filesystem::path outPath = capture.file("out");
    const std::filesystem::path errPath = capture.file("err");
    const std::string program = programPath().string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        FILE* out = std::fopen(outPath.c_str(), "w");
        FILE* err = std::fopen(errPath.c_str(), "w");
        if (out == nullptr || err == nullptr) ::_exit(126);
        ::dup2(fileno(out), STDOUT_FILENO);
        ::dup2(fileno(err), STDERR_FILENO);
        if (interruptPending) {
            sigset_t interruptOnly;
            sigemptyset(&interruptOnly);
            sigaddset(&interruptOnly, SIGINT);
            ::sigprocmask(SIG_BLOCK, &interruptOnly, nullptr);
            ::signal(SIGINT, SIG_DFL);
            ::raise(SIGINT);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int waitStatus = 0;
    ::waitpid(child, &waitStatus, 0);
    return {statusOf(waitStatus), fileText(outPath), fileText(errPath)};
}

}  // namespace vantrel::testing
