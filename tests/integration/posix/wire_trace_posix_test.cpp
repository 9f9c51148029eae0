// The trace file where POSIX shows it: its mode whatever the umask, a FIFO
// without a reader, and the last lines an interrupting signal leaves.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/support/local_side_fixture.h"
#include "tests/support/trace_reading.h"

namespace testing_support {
namespace {

TEST_F(LocalSide, TraceFileIsPrivateAndAFifoWithoutAReaderNeverHoldsTheRun) {
    const std::string trace_path = dir_ / "trace.txt";
    RunOptions traced;
    traced.env["VXT_TRACE"] = trace_path;
    const mode_t umask_before = ::umask(0);
    const ProgramResult created = run("vquery", {}, traced);
    ::umask(umask_before);
    struct stat status {};
    ASSERT_EQ(::stat(trace_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(created.err, "");

    const std::string fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    RunOptions into_fifo;
    into_fifo.env["VXT_TRACE"] = fifo;
    const ProgramResult result = run("vquery", {}, into_fifo);
    EXPECT_EQ(result.out, created.out);
    EXPECT_EQ(result.exit_status, created.exit_status);
    EXPECT_EQ(result.err, "vquery: cannot open the trace file " + fifo +
                              " named by VXT_TRACE: No such device or address\n");

    // A trace that reaches the file-size limit loses lines, not the run.
    RunOptions limited = traced;
    limited.prefix = {"prlimit", "--fsize=100"};
    const ProgramResult cut_short = run("vquery", {}, limited);
    EXPECT_EQ(cut_short.signal, 0);
    EXPECT_EQ(cut_short.out, created.out);
    EXPECT_EQ(cut_short.exit_status, created.exit_status);
}

TEST_F(LocalSide, AnInterruptedRunEndsItsTraceWithTheSignal) {
    ProcessId pid;
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        Script script;
        int signal;
        std::string last_line;
    };
    const auto query_then_signal = [&](int signal_number) {
        return [&pid, signal_number](Connection& c) {
            c.read_exact(VXT_RECORD);
            ::kill(pid.wait(), signal_number);
            c.read_to_end();
        };
    };
    const int realtime_last = SIGRTMAX - SIGRTMIN;
    const auto signal_it = [&pid](int signal_number) {
        return [&pid, signal_number](Connection& c) {
            ::kill(pid.wait(), signal_number);
            c.read_to_end();
        };
    };
    const Case cases[] = {
        {"vxtcopy",
         {url("t.bin"), "t.bin"},
         half_a_file(signal_it(SIGTERM)),
         SIGTERM,
         "interrupted by signal 15 (SIGTERM)"},
        {"vxtquery",
         {address_},
         [&](Connection& c) {
             c.read_exact(VXT_RECORD);
             signal_it(SIGINT)(c);
         },
         SIGINT,
         "interrupted by signal 2 (SIGINT)"},
        {"vxtcopy",
         {url("t.bin"), "t.bin"},
         half_a_file(signal_it(SIGQUIT)),
         SIGQUIT,
         "interrupted by signal 3 (SIGQUIT)"},
        {"vxtquery",
         {address_},
         query_then_signal(SIGALRM),
         SIGALRM,
         "interrupted by signal 14 (SIGALRM)"},
        {"vxtquery",
         {address_},
         query_then_signal(SIGRTMIN),
         SIGRTMIN,
         "interrupted by signal " + std::to_string(SIGRTMIN) + " (SIGRTMIN)"},
        {"vxtquery",
         {address_},
         query_then_signal(SIGRTMIN + 5),
         SIGRTMIN + 5,
         "interrupted by signal " + std::to_string(SIGRTMIN + 5) + " (SIGRTMIN+5)"},
        {"vxtquery",
         {address_},
         query_then_signal(SIGRTMAX),
         SIGRTMAX,
         "interrupted by signal " + std::to_string(SIGRTMAX) + " (SIGRTMIN+" +
             std::to_string(realtime_last) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_line);
        const std::string trace_path = dir_ / (c.program + std::to_string(c.signal) + ".trace");
        ScriptedServer server(address_, VXT_TEST_PORT, {c.script});
        RunOptions options;
        options.prefix = {"prlimit", "--core=0"};  // no core file of SIGQUIT's
        options.env["VXT_TRACE"] = trace_path;
        options.started = pid.recorder();
        const ProgramResult result = run(c.program, c.arguments, options);
        server.finish();
        EXPECT_EQ(result.signal, c.signal);

        const std::vector<std::string> lines = trace_lines(read_whole_file(trace_path));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), c.last_line);
        EXPECT_TRUE(
            std::regex_match(lines[lines.size() - 2],
                             std::regex(R"(\* [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} signal )" +
                                        std::to_string(c.signal))))
            << lines[lines.size() - 2];
    }
}

// The trace holds SIGXFSZ only for its own writes: a report written past the
// file-size limit ends the run with the signal, traced or not, and a trace
// past the limit alone loses lines, not the run.
TEST_F(LocalSide, TheTraceLeavesTheFileSizeLimitAsItWas) {
    struct Case {
        std::string name;
        std::size_t report_size;
        int signal;
        int exit_status;
    };
    const Case cases[] = {
        {"a report past the limit", 20'000, SIGXFSZ, -1},
        {"a report within it, its trace past it", 3'000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report(c.report_size, 'r');
        ProgramResult results[2];
        for (const bool traced : {false, true}) {
            ScriptedServer server(
                address_, VXT_TEST_PORT, {[&](Connection& connection) {
                    connection.read_exact(VXT_RECORD);
                    connection.send(followed_by(
                        vxt_reply(0, static_cast<std::uint32_t>(report.size())), report));
                    connection.read_to_end();
                }});
            RunOptions options;
            options.prefix = {"prlimit", "--fsize=8192", "--core=0"};
            options.stdout_path = dir_ / (traced ? "traced.out" : "untraced.out");
            if (traced) {
                options.env["VXT_TRACE"] = dir_ / "query.trace";
            }
            results[traced ? 1 : 0] = run("vxtquery", {address_}, options);
            server.finish();
        }
        for (const ProgramResult& result : results) {
            EXPECT_EQ(result.signal, c.signal);
            EXPECT_EQ(result.exit_status, c.exit_status);
            EXPECT_EQ(result.err, "");
        }
        EXPECT_EQ(dir_.read("traced.out"), dir_.read("untraced.out"));
        EXPECT_GT(fs::file_size(dir_ / "query.trace"), 0u);
        fs::remove(dir_ / "query.trace");
    }
}

}  // namespace
}  // namespace testing_support
