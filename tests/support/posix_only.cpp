/*
 * Skips the running test when the programs it runs lack something it needs, and gives the reason
 * in the skip message. A call takes the test's names from GoogleTest, strips what parameterising
 * added to them and looks the plain names up in one constant table, where the first entry that
 * fits supplies the reason. Nothing is kept between calls. The two public functions share this
 * path and differ in who says that Windows programs are run: the build itself, or the caller,
 * which passes true for a run under Wine.
 */
#include "tests/support/posix_only.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "tests/support/system.h"

namespace testing_support {
namespace {

// One row of the table: the tests it covers and what they need. Both members are views that own no
// text, so a row has to be made from string literals or from other text that outlives the table.
struct PosixOnlyTest {
    // Compared whole and with case, not as a pattern: "*" has a meaning only as the entire part
    // after the dot, so "Suite.Link*" would not cover a test called LinkIsRefused.
    std::string_view name;  // "Suite.Test", or "Suite.*" for a whole suite
    // Printed straight after "POSIX only: ", so it is worded as the thing the test needs.
    std::string_view reason;
};

// Searched from the top, and the first match wins: a test named in a row below its suite's
// "Suite.*" row would be given the suite's reason. A row that matches no test is not reported, so
// when a test or suite is renamed its row has to follow, or the test is no longer skipped. The
// array's size comes from its rows, so adding one needs no other change.
constexpr PosixOnlyTest POSIX_ONLY_TESTS[] = {
    // In unit/posix/ and integration/posix/, which only a POSIX build compiles;
    // of those that run the Windows programs under Wine too, the ones Wine
    // cannot run:
    {"ConfigFilePosix.OnlyARegularFileIsRead", "a FIFO and a link to /dev/zero as v.cfg"},
    {"ConfigLocationsPosix.*", "XDG_CONFIG_HOME, HOME and /etc"},
    {"ConfigPermissions.*",
     "file owners and modes, links and FIFOs: what ssh judges in its own files"},
    {"ConfigWriters.*", "file owners, groups and modes: who may write a file or a directory"},
    {"SocketErrors.EveryConditionMapsToItsNumberAndText", "errno's numbers for the conditions"},
    {"SocketErrors.ConditionsWithoutANumberReadUnknownError", "errno's numbers"},
    {"ExitStatusPosix.TheProcessExitsWithTheLowByteOfTheCode", "8-bit exit statuses"},
    {"TracePosix.*", "file modes and the umask, and a FIFO without a reader"},
    {"OpenBeneath.LinksAndDotsThatLeaveTheDirectoryAreRefused",
     "the kernel's resolution beneath a directory, and links"},
    {"InterruptsPosix.*", "signal actions and masks"},
    {"LocalSide.LimitedOrInterruptedDownloadLeavesTheOldTargetAsItWas",
     "a file-size limit (prlimit) and every signal that ends a process"},
    {"LocalSide.DownloadIntoAFullDeviceFailsWithTheWriteError", "/dev/full"},
    {"LocalSide.TargetThatIsNoRegularFileIsWrittenDirectly", "/dev/null as a path"},
    {"LocalSide.SignalMidStreamEndsTheRunCleanly", "SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGRTMIN+3"},
    {"LocalSide.SignalIgnoredAtStartStaysIgnored", "nohup and signals a shell ignores"},
    {"LocalSide.KilledRunKeepsEveryLineItPrinted", "SIGKILL"},
    {"LocalSide.LostOutputFailsTheRun", "/dev/full as standard output"},
    {"LocalSide.WindowsDownloadInterruptedByCtrlCLeavesTheOldTargetAndEndsTheTrace",
     "a SIGINT that Wine turns into Ctrl-C for the Windows program it runs"},
    {"LocalSide.PasswordLeavesTheProcessList",
     "/proc/PID/cmdline (elsewhere the process keeps its own copy of the command line)"},
    {"LocalSide.SecondUrlWordIsALocalNameAsTyped", "a ':' in a file name"},
    {"LocalSide.TemporaryFileThatCannotBeMadeLeavesTheTarget", "a descriptor limit (prlimit)"},
    {"LocalSide.InterruptAroundTheCommitTellsWhatHappened", "SIGTERM at any moment"},
    {"LocalSide.TraceFileIsPrivateAndAFifoWithoutAReaderNeverHoldsTheRun",
     "the umask and a FIFO without a reader"},
    {"LocalSide.AnInterruptedRunEndsItsTraceWithTheSignal", "POSIX signals and their names"},
    {"LocalSide.TheTraceLeavesTheFileSizeLimitAsItWas", "a file-size limit (prlimit) and SIGXFSZ"},
    {"LocalSide.APlantedTraceFileIsNeverWritten",
     "symbolic links, file owners and modes, FIFOs and /dev/null (Wine shows no reparse point "
     "for a link, so the refusal of one cannot be shown there)"},
    {"LocalSide.FifoWithAReaderIsWrittenInPlace", "a FIFO"},
    {"LocalSide.InPlaceTargetSwappedAfterTheCheckIsNeverWritten",
     "a FIFO, links, and a library preloaded into the program (LD_PRELOAD)"},
    {"LocalSide.LinksToStreamsAreWrittenThrough",
     "symbolic links to a FIFO, /dev/null and /dev/stdout (a pipe or a socket)"},
    {"LocalSide.LinksToDescriptorsOfFilesAreRefused",
     "links to /dev/stdout, /proc/self/fd and /dev/fd"},
    {"SharedDirectory.*",
     "FIFOs of other users, a sticky directory and a shell's redirection: as root, a run as "
     "nobody (setpriv)"},
    {"TestServerTls.*",
     "the test server's TLS, OpenSSL and stunnel, which the Windows build does not have"},
    {"TlsFailures.AClientCertificateRefusedInATls12Handshake",
     "client certificates, which the Windows build does not have (it refuses a block that "
     "names one before any connection)"},
    {"TlsRuns.AMinVersionOf13IsSpokenWhereTheServerOffersIt",
     "TLS 1.3, which Wine cannot offer: its TLS goes up to 1.2 (a block asking for 1.3 fails "
     "the handshake there, as AServerBelowMinVersionFailsTheHandshake shows)"},
    {"TlsFailures.ClientCertificateRefusedAfterATls13Handshake",
     "client certificates, which the Windows build does not have, and TLS 1.3, which Wine "
     "does not offer"},
    {"TlsFailures.TheVerifierJudgesAnIssuersPurpose",
     "an intermediate's extended key usage, which Wine's chain engine does not judge (it sets "
     "no error bit, and the chain passes): unverified on real Windows, where the system's "
     "engine judges it and the programs refuse every error bit it sets"},
    {"TlsRuns.Tls12OffersForwardSecretAeadSuitesOnly",
     "the cipher suites offered, which the Windows programs leave to the system's policy"},
    {"TlsConfiguration.FilesOpenToOthersEndTheRunBeforeAnyConnection",
     "POSIX file modes: the checks of tls.conf's and the key file's are POSIX only (on "
     "Windows a file's access list says who may use it, and the programs judge none)"},
    {"TlsConfiguration.AnEmptyVxtTlsConfigIsUnset",
     "the user's file in XDG_CONFIG_HOME; the Windows programs' place for it (APPDATA) is "
     "Wine's prefix's, which the tests leave alone (the empty name's rule is shared code)"},
    {"TlsConfiguration.AKeyOfAnotherCertificateIsRefusedAsSuch",
     "client certificates, which the Windows build does not have"},
    {"TlsConfiguration.TheUsersFileBeforeTheSystems",
     "a mount namespace with an overlay of /etc for the system's file"},
    {"TlsConfiguration.TheSystemsTlsRequiredHoldsAgainstTheUsersTlsOff",
     "a mount namespace with an overlay of /etc for the system's file"},
    {"TlsConfigurationOfAUser.*",
     "a user's private group and its members: as root, a run as another user (setpriv) that "
     "reads a password and a group database of the test's own (nss_wrapper, LD_PRELOAD)"},
    {"TlsRuns.AHostNotConfiguredMakesNoTlsLibraryCall",
     "a library preloaded into the programs (LD_PRELOAD) in place of OpenSSL's first calls"},
    {"UnwritableDirectory.*",
     "a directory the user cannot write: as root, a run as nobody (setpriv); Wine as root "
     "writes anywhere"},
    {"ServerConf.*", "the server's configuration: the server is built on POSIX only"},
    {"UsersFile.*", "the server's users file: the server is built on POSIX only"},
    {"PasswordHash.*", "the system's crypt library (libcrypt), which the server alone links"},
    {"ServerFiles.*", "the server's files, judged by POSIX owners and modes"},
    {"ServerCheck.*", "vxt-server --check: the server is built on POSIX only"},
    {"PasswdArgs.*", "vxt-server passwd: the server is built on POSIX only"},
    {"Passwd.*", "the users file rewritten under flock, with its owner and mode kept"},
    // In the suites of every system, skipped elsewhere:
    {"HostSettings.TildeInTheSystemsFileIsAFault",
     "a system's file that a test can make: on Windows it must be the administrators' (under "
     "Wine every file is Wine's own account's), and is refused before its lines are read"},
    {"HostSettings.TheNameTheLookUpFoundMakesTlsAndNeverTheClear",
     "a system's file that a test can make: on Windows it must be the administrators' (under "
     "Wine every file is Wine's own account's), and is refused before its lines are read"},
    {"HostSettings.TheSystemsTlsRequiredHoldsWhateverTheUserDecides",
     "a system's file that a test can make: on Windows it must be the administrators' (under "
     "Wine every file is Wine's own account's), and is refused before its lines are read"},
    {"VxtcopyUpload.FileThatYieldsLessThanItsSizeFails",
     "a /sys file that reads shorter than its size"},
    {"Vsend.FileThatYieldsLessThanAnnouncedFails", "a /sys file that reads shorter than its size"},
    {"VxtcopyUpload.SourcesThatDoNotKeepTheirAnnouncedSize",
     "a /proc file that reports size 0 and yields more"},
    {"VxtcopyUpload.UnsendableSourcesAreRefusedBeforeConnecting",
     "a FIFO, /dev/zero and a trailing separator after a file name"},
    {"Vsend.SourcesThatDoNotKeepTheirAnnouncedSize",
     "a /proc file that reports size 0 and yields more"},
    {"Vsend.OnlyRegularFilesAreOffered", "a FIFO and /dev/zero"},
    {"TestServer.LinksOutOfTheRootAreRefused", "symbolic links, which need privileges elsewhere"},
    {"TestServer.PlantedLinksDoNotRedirectIncomingFiles",
     "symbolic links, which need privileges elsewhere"},
    {"TestServer.OnlyRegularFilesAreServed", "a FIFO"},
    {"TestServer.RenamesUnderTheRootNeverLeadOutOfIt",
     "symbolic links, which need privileges elsewhere"},
    {"TestServer.ConnectionsAreBounded", "the server's thread count from /proc/PID/status"},
    {"TestServer.DownloadsReadBelowTheMinimumAreDropped",
     "a stalled download send ended by the send timeout, which TransmitFile (under Wine at "
     "least) does not keep"},
};

// Looks for a row that names the test or its whole suite. The reason is written only when the
// answer is true and otherwise stays as the caller left it. The view handed out points at a string
// literal, so it remains valid after the call.
bool listed(const std::string& suite, const std::string& test, std::string_view& reason) {
    for (const PosixOnlyTest& entry : POSIX_ONLY_TESTS) {
        // The dot is part of both comparisons, so a suite is matched by its full name: "Passwd.*"
        // does not cover the tests of PasswdArgs, which has a row of its own.
        if (entry.name == suite + "." + test || entry.name == suite + ".*") {
            reason = entry.reason;
            return true;
        }
    }
    return false;
}

}  // namespace

// For tests that run this build's own programs, where the build's system settles the question. On
// POSIX the argument becomes false and the call ends before the look-up, so a listed test runs
// there.
void skip_if_posix_only() {
    skip_if_posix_only(!IS_POSIX);
}

// The argument tells which programs the test runs, not which system it runs on: under Wine it is
// true although the build is a POSIX one.
void skip_if_posix_only(bool runs_windows_programs) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // GoogleTest gives null while no test is running, for example in SetUpTestSuite; there is then
    // no name to look up and no test to skip.
    if (!runs_windows_programs || info == nullptr) {
        return;
    }
    // "Instance/Suite" and "Test/Parameter" for a parameterised test.
    std::string suite = info->test_suite_name();
    // Drops everything up to the first slash, so "Both/TlsRuns" becomes "TlsRuns". Without a slash
    // find gives npos, and adding 1 wraps it to 0, so nothing is erased. Suites made by
    // RUN_WITH_BOTH_BUILDS take that second way, because their instance name is empty.
    suite.erase(0, suite.find('/') + 1);
    std::string test = info->name();
    // Keeps what stands before the slash: "FifoWithAReaderIsWrittenInPlace/WindowsUnderWine" loses
    // its parameter. A plain name has no slash, and erase would throw std::out_of_range if given
    // npos as its position; min turns that into the name's length, where there is nothing left to
    // erase.
    test.erase(std::min(test.find('/'), test.size()));
    std::string_view reason;
    if (listed(suite, test, reason)) {
        // The macro returns from this function alone, so a SetUp with more to do after the call
        // has to look at IsSkipped itself. GoogleTest leaves out the test's body once SetUp has
        // skipped.
        GTEST_SKIP() << "POSIX only: " << reason;
    }
}

}  // namespace testing_support
