// The built launchers as programs: beside varo, their help, Sabrel's restart 2 s after its
// start, and the whole road with Varo itself: a stored recording survives the restart.
#include "launchers/processes.h"
#include "process_fixture.h"

#include <cstdio>

// The launchers stop every Varo of their user: they run as one of their own (see the fixture).
#define NEED_SEPARATE_USER()                                                               \
    if (!CanRunAsOtherUser()) GTEST_SKIP() << "needs root to run the launchers as a user of their own"

namespace {

// Runs the built launchers, and Varo itself, as the fixture's other user, giving each one a
// private home and runtime folder.
class Programs : public ProcessFixture {
protected:
    // The caller's env entries are kept, and HOME, XDG_RUNTIME_DIR, VARO_LOCK_DIR and
    // QT_QPA_PLATFORM are set over them; cwd also serves as the home folder.
    ChildOptions AsOtherUserIn(const std::string& cwd, std::map<std::string, std::string> env = {})
    {
        ChildOptions o;
        o.cwd = cwd;
        o.asOtherUser = true;
        env["HOME"] = cwd;
        const std::string run = cwd + "/.run";
        fs::create_directories(run);
        // The runtime folder is made owner-only and handed to otherUid, so the child can use it
        // rather than the test's own user.
        fs::permissions(run, fs::perms::owner_all);
        (void)!chown(run.c_str(), otherUid, otherUid);
        env["XDG_RUNTIME_DIR"] = run;
        // The port lock of --simulate's pty in a folder of the test's own, never beside other
        // users' locks in the system's.
        const std::string locks = cwd + "/.locks";
        fs::create_directories(locks);
        (void)!chown(locks.c_str(), otherUid, otherUid);
        env["VARO_LOCK_DIR"] = locks;
        // Qt's offscreen platform lets a Qt program run without a display.
        env["QT_QPA_PLATFORM"] = "offscreen";
        o.env = std::move(env);
        return o;
    }
    // Gathers a command's standard output until the command ends. Standard error is not captured,
    // and a popen that fails gives an empty string.
    static std::string Output(const std::string& command)
    {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[512];
            while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
            pclose(p);
        }
        return out;
    }
};

}  // namespace

TEST_F(Programs, BothLaunchersAreBuiltBesideVaroAndTellWhereTheyWork)
{
#ifdef VARO_PATH
    EXPECT_EQ(fs::path(QUORVIN_PATH).parent_path(), fs::path(VARO_PATH).parent_path());
    EXPECT_EQ(fs::path(SABREL_PATH).parent_path(), fs::path(VARO_PATH).parent_path());
#endif
    for (const char* program : {QUORVIN_PATH, SABREL_PATH}) {
        const std::string help = Output(std::string(program) + " --help");
        // Each help text must mention the current directory and SIGTERM; only Quorvin's must also
        // say that tmp-bk.vr stays.
        EXPECT_NE(help.find("current directory"), std::string::npos) << program;
        EXPECT_NE(help.find("SIGTERM"), std::string::npos) << program;
    }
    EXPECT_NE(Output(std::string(QUORVIN_PATH) + " --help").find("tmp-bk.vr stays"), std::string::npos);
}

TEST_F(Programs, SabrelStartsVaroBesideItTwoSecondsLaterAndTouchesNoFile)
{
    NEED_SEPARATE_USER();
    const std::string bin = MakeDir("bin");
    const std::string work = MakeDir("work");
    CopyProgram(SABREL_PATH, bin + "/sabrel");
    CopyProgram(LAUNCHER_STANDIN, bin + "/varo");
    std::map<std::string, std::string> files;
    // The four reset files and tmp-bk.vr each get their own content, and all of it must read the
    // same after Sabrel has run.
    for (const char* f : {"modepos", "default.ini", "tmp.vr", "stand.ini", "tmp-bk.vr"}) {
        files[f] = std::string("content of ") + f;
        WriteText(work + "/" + f, files[f]);
    }
    const std::string log = work + "/started.txt";

    const long long launched = MonotonicMs();
    const pid_t sabrel = Start(bin + "/sabrel", {}, AsOtherUserIn(work, {{"STANDIN_LOG", log}}));
    ASSERT_GT(sabrel, 0);
    const int status = WaitChild(sabrel, 30000);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(log); }, 10000));
    const auto lines = Lines(ReadAll(log));
    ASSERT_EQ(lines.size(), 5u);
    const long long delay = std::stoll(lines[0]) - launched;
    EXPECT_GE(delay, 2000);
    EXPECT_LT(delay, 2000 + 8000);  // start-up of the launcher under the sanitizers
    EXPECT_EQ(lines[1], work);
    EXPECT_EQ(lines[2], "1");
    EXPECT_EQ(lines[3], bin + "/varo");
    for (const auto& [name, content] : files) EXPECT_EQ(ReadAll(work + "/" + name), content) << name;
}

TEST_F(Programs, SabrelWithoutVaroBesideItEndsAfterTheSplash)
{
    NEED_SEPARATE_USER();
    const std::string bin = MakeDir("bin");
    CopyProgram(SABREL_PATH, bin + "/sabrel");
    const long long launched = MonotonicMs();
    const pid_t sabrel = Start(bin + "/sabrel", {}, AsOtherUserIn(bin));
    ASSERT_GT(sabrel, 0);
    const int status = WaitChild(sabrel, 30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // With no program named varo beside it, Sabrel still ends with status 0, and not before 2000
    // have passed since its launch.
    EXPECT_GE(MonotonicMs() - launched, 2000);
}

#ifdef LAUNCHER_DRIVEN_VARO
TEST_F(Programs, AfterSabrelTheNewVaroShowsTheRecordTheStoppedOneStored)
{
    NEED_SEPARATE_USER();
    const std::string d = MakeDir("lab");
    CopyProgram(SABREL_PATH, d + "/sabrel");
    CopyProgram(LAUNCHER_DRIVEN_VARO, d + "/varo");

    // Varo with the simulated instrument stores a one-scan recording.
    const pid_t first = Start(d + "/varo", {"--simulate", "--record"}, AsOtherUserIn(d));
    ASSERT_GT(first, 0);
    // The first Varo writes recorded.txt once its recording is stored; up to 90000 are allowed for
    // that.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(d + "/recorded.txt"); }, 90000));
    const std::string recorded = ReadAll(d + "/recorded.txt");
    ASSERT_EQ(Lines(recorded).size(), 1u);
    ASSERT_TRUE(fs::exists(d + "/tmp.vr"));
    // These three state files must not exist yet, so their presence after the stop shows that the
    // shutdown wrote them.
    for (const char* f : {"modepos", "stand.ini", "default.ini"}) ASSERT_FALSE(fs::exists(d + "/" + f)) << f;
    const std::string id = Lines(recorded)[0];
    // This is true while tmp.vr holds the recorded id. It is checked before the stop, after it,
    // and after the second Varo ends.
    auto holdsRecord = [&] { return ReadAll(d + "/tmp.vr").find(id) != std::string::npos; };
    ASSERT_TRUE(holdsRecord());

    // Sabrel runs as the same user as the first Varo, so that Varo is among the processes it
    // stops.
    const pid_t sabrel = Start(d + "/sabrel", {}, AsOtherUserIn(d));
    ASSERT_GT(sabrel, 0);
    // SIGTERM: Varo shuts down normally and writes its four state files.
    const int firstStatus = WaitChild(first, 15000);
    ASSERT_NE(firstStatus, -1);
    // Exit status 0, rather than death by a signal, shows that SIGTERM led to a normal shutdown.
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;
    for (const char* f : {"modepos", "stand.ini", "default.ini", "tmp.vr"})
        EXPECT_TRUE(fs::exists(d + "/" + f)) << f;
    EXPECT_TRUE(holdsRecord());
    const int sabrelStatus = WaitChild(sabrel, 30000);
    EXPECT_TRUE(WIFEXITED(sabrelStatus) && WEXITSTATUS(sabrelStatus) == 0) << sabrelStatus;

    // The new Varo, started by Sabrel in the same folder, lists the same record.
    std::string shown;
    pid_t second = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& e : fs::directory_iterator(d)) {
                const std::string n = e.path().filename().string();
                // The file is named shown-<pid>.txt. Its prefix and suffix take 10 characters, so
                // a size above 10 leaves at least one digit; stoi reads the digits and stops at
                // the dot.
                if (n.rfind("shown-", 0) == 0 && n.size() > 10 && n.substr(n.size() - 4) == ".txt") {
                    const pid_t p = std::stoi(n.substr(6));
                    // The first Varo's own file is skipped, so only a Varo started later counts.
                    if (p == first) continue;
                    second = p;
                    shown = ReadAll(e.path().string());
                    return true;
                }
            }
            return false;
        },
        60000));
    // Sabrel started this Varo, not the test, so it is listed in strangers rather than children.
    strangers.push_back(second);
    EXPECT_EQ(shown, recorded);
    EXPECT_EQ(ProcessImageName(second), "varo");
    // The second Varo must also end on SIGTERM, and its shutdown must keep the recorded id in
    // tmp.vr.
    const StopOutcome out = StopProcesses({second});
    EXPECT_EQ(out.terminated, std::vector<pid_t>{second});
    EXPECT_TRUE(holdsRecord());
}
#endif
