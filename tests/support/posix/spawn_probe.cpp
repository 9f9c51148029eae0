// Started by the self-spawn's tests in place of the server: writes to
// descriptor 3 what it was given, one line each ("fds N...", "args A...",
// "env E...", "not-default N...", "blocked N...", "inherited N..." for the
// kept descriptors that are not close-on-exec), then the first line read
// from each kept descriptor above 3, as "read N TEXT".
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Taken from /proc, so it needs Linux; when the directory cannot be opened the list is empty and
// the report's "fds" line is bare.
std::vector<int> open_descriptors() {
    std::vector<int> found;
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) {
        return found;
    }
    // The listing holds a descriptor of its own, which would otherwise be reported as one the
    // probe was given.
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int descriptor = std::atoi(entry->d_name);
        if (descriptor != own) {
            found.push_back(descriptor);
        }
    }
    ::closedir(listing);
    return found;
}

// {2, 15} under "blocked" gives "blocked 2 15"; an empty list gives the name alone, so the line is
// still there to compare.
std::string numbers_line(const char* name, const std::vector<int>& numbers) {
    std::string line = name;
    for (const int number : numbers) {
        line += ' ';
        line += std::to_string(number);
    }
    return line + '\n';
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<int> descriptors = open_descriptors();
    std::string report = numbers_line("fds", descriptors);
    report += "args";
    for (int i = 1; i < argc; ++i) {
        report += ' ';
        report += argv[i];
    }
    report += "\nenv";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        report += ' ';
        report += *entry;
    }
    report += '\n';
    std::vector<int> not_default;
    std::vector<int> blocked;
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    // Signals 1 to 31 only: the real-time ones above are not reported.
    for (int signal_number = 1; signal_number < 32; ++signal_number) {
        struct sigaction action {};
        ::sigaction(signal_number, nullptr, &action);
        // Handlers do not survive exec but ignored signals do, so a number here normally means the
        // starter left that signal ignored.
        if (action.sa_handler != SIG_DFL) {
            not_default.push_back(signal_number);
        }
        if (::sigismember(&mask, signal_number) == 1) {
            blocked.push_back(signal_number);
        }
    }
    report += numbers_line("not-default", not_default);
    report += numbers_line("blocked", blocked);
    std::vector<int> inherited;
    for (const int descriptor : descriptors) {
        // A failed fcntl gives -1, which has the FD_CLOEXEC bit set, so such a descriptor is not
        // listed.
        if (descriptor >= 3 && (::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) == 0) {
            inherited.push_back(descriptor);
        }
    }
    report += numbers_line("inherited", inherited);
    for (const int descriptor : descriptors) {
        // Descriptor 3 carries the report, and reading the standard streams could block.
        if (descriptor <= 3) {
            continue;
        }
        std::string text;
        char c;
        // Read byte by byte so that nothing after the line end is taken; end of file or an error
        // also ends the text. An open pipe with no data holds the probe here.
        while (::read(descriptor, &c, 1) == 1 && c != '\n') {
            text += c;
        }
        report += "read " + std::to_string(descriptor) + ' ' + text + '\n';
    }
    std::size_t written = 0;
    // A write may take only part of the report, so the rest is sent from where it stopped.
    while (written < report.size()) {
        const ssize_t count = ::write(3, report.data() + written, report.size() - written);
        if (count <= 0) {
            return 1;
        }
        written += static_cast<std::size_t>(count);
    }
    return 0;
}
