// Finding and stopping Varo among real processes, starting a program, removing the reset
// files.
#include "launchers/processes.h"
#include "process_fixture.h"

#include <algorithm>
#include <set>

namespace {

// Sleeper starts named copies of the sleeper program; FindMine looks for Varo only among this
// test's own children.
class Processes : public ProcessFixture {
protected:
    // A sleeping copy named name in its own folder, started and ready.
    pid_t Sleeper(const std::string& name, bool ignoreTerm = false, bool asOtherUser = false)
    {
        // Each call gets a fresh folder (bin0, bin1 and so on), which keeps copies with the same
        // name apart; the first Sleeper of a test always lands in bin0.
        const std::string d = MakeDir("bin" + std::to_string(serial++));
        CopyProgram(LAUNCHER_SLEEPER, d + "/" + name);
        ChildOptions o;
        o.readyByte = true;
        o.asOtherUser = asOtherUser;
        return Start(d + "/" + name, ignoreTerm ? std::vector<std::string>{"--ignore-term"}
                                                : std::vector<std::string>{},
                     o);
    }
    std::vector<pid_t> FindMine() const
    {
        const std::set<pid_t> mine(children.begin(), children.end());
        // The filter keeps any other Varo on the machine out of the result, and so out of every
        // StopProcesses call that uses it.
        return FindVaroProcesses([&](pid_t p) { return mine.count(p) > 0; });
    }
    // The reset test also uses this counter for its folder names. gtest builds a new fixture for
    // each test, so it starts at 0 every time.
    int serial = 0;
};

bool Contains(const std::vector<pid_t>& v, pid_t p) { return std::find(v.begin(), v.end(), p) != v.end(); }

}  // namespace

TEST_F(Processes, OnlyVaroAndVaroCapitalisedOfThisUserAreFoundAndStoppedByTerm)
{
    struct Case {
        std::string name;
        bool matches;
    };
    // Only the exact names varo and Varo match: a different case, a suffix, an extension or a
    // prefix does not.
    const Case cases[] = {{"varo", true}, {"Varo", true}, {"VARO", false}, {"varo2", false},
                          {"varo.exe", false}, {"xvaro", false}};
    std::vector<std::pair<pid_t, bool>> started;
    for (const Case& c : cases) {
        const pid_t pid = Sleeper(c.name);
        ASSERT_GT(pid, 0) << c.name;
        started.push_back({pid, c.matches});
    }
    // A script named varo runs the shell, not Varo.
    const std::string sd = MakeDir("script");
    // The process behind this path is the shell running the script, so a path ending in varo is
    // not enough to be found.
    WriteText(sd + "/varo", "#!/bin/sh\necho r\nexec 0<&-\nwhile :; do sleep 1; done\n");
    fs::permissions(sd + "/varo", fs::perms::owner_all);
    ChildOptions so;
    so.readyByte = true;
    const pid_t script = Start(sd + "/varo", {}, so);
    ASSERT_GT(script, 0);
    started.push_back({script, false});
    // Varo of another user stays.
    if (CanRunAsOtherUser()) {
        const pid_t other = Sleeper("varo", false, true);
        ASSERT_GT(other, 0);
        started.push_back({other, false});
    }

    const std::vector<pid_t> found = FindMine();
    // A process must be found exactly when its case matches; the image name in the message shows
    // what the search saw.
    for (const auto& [pid, matches] : started)
        EXPECT_EQ(Contains(found, pid), matches) << "pid " << pid << " " << ProcessImageName(pid);

    // Every found process ends on SIGTERM within the default wait, so nothing is killed and
    // nothing remains.
    const StopOutcome out = StopProcesses(found);
    EXPECT_TRUE(out.killed.empty());
    EXPECT_TRUE(out.remaining.empty());
    for (const auto& [pid, matches] : started) {
        if (matches) {
            EXPECT_TRUE(Contains(out.terminated, pid));
            const int status = WaitChild(pid, 2000);
            ASSERT_NE(status, -1);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        } else {
            // The script and the other user's copy must still be running after the stop.
            EXPECT_TRUE(Alive(pid)) << "pid " << pid;
        }
    }
}

TEST_F(Processes, OneThatIgnoresTermIsKilledAfterTheWaitAndTheOthersEndByTerm)
{
    const pid_t stubborn = Sleeper("varo", true);
    const pid_t polite = Sleeper("Varo");
    ASSERT_GT(stubborn, 0);
    ASSERT_GT(polite, 0);
    // With a wait of 300, the copy started with --ignore-term outlasts SIGTERM and is killed,
    // while the other one ends on SIGTERM.
    const StopOutcome out = StopProcesses(FindMine(), 300);
    EXPECT_EQ(out.killed, std::vector<pid_t>{stubborn});
    EXPECT_EQ(out.terminated, std::vector<pid_t>{polite});
    EXPECT_TRUE(out.remaining.empty());
    const int s1 = WaitChild(stubborn, 2000), s2 = WaitChild(polite, 2000);
    EXPECT_TRUE(WIFSIGNALED(s1) && WTERMSIG(s1) == SIGKILL) << s1;
    EXPECT_TRUE(WIFSIGNALED(s2) && WTERMSIG(s2) == SIGTERM) << s2;
}

TEST_F(Processes, AVaroReplacedOnDiskIsStillFoundAndAGonePidIsNoError)
{
    const pid_t pid = Sleeper("varo");
    ASSERT_GT(pid, 0);
    // The executable is gone, yet the name still reads varo: the name comes from the running
    // process, not from the file.
    fs::remove(dir + "/bin0/varo");
    EXPECT_EQ(ProcessImageName(pid), "varo");
    EXPECT_EQ(FindMine(), std::vector<pid_t>{pid});

    // The process is killed and reaped first, so StopProcesses meets a pid with no process behind
    // it and reports it in neither list.
    kill(pid, SIGKILL);
    ASSERT_NE(WaitChild(pid, 2000), -1);
    const StopOutcome out = StopProcesses({pid}, 100);
    EXPECT_TRUE(out.killed.empty());
    EXPECT_TRUE(out.remaining.empty());
}

TEST_F(Processes, AProgramStartsWithoutArgumentsInTheCallersDirectory)
{
    const std::string bin = MakeDir("bin");
    const std::string work = MakeDir("work");
    CopyProgram(LAUNCHER_STANDIN, bin + "/varo");
    const std::string log = dir + "/started.txt";
    setenv("STANDIN_LOG", log.c_str(), 1);
    const fs::path before = fs::current_path();
    fs::current_path(work);
    // This file is opened without close-on-exec, so it would reach the child unless StartProgram
    // closes the caller's files; the empty fds: line checks that it did.
    const int inherited = open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(inherited, 0);
    const pid_t pid = StartProgram(bin + "/varo");
    // The working directory, the environment and the descriptor are restored before any ASSERT can
    // end the test early and leave them changed.
    close(inherited);
    fs::current_path(before);
    unsetenv("STANDIN_LOG");
    ASSERT_GT(pid, 0);
    children.push_back(pid);
    const int status = WaitChild(pid, 10000);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto lines = Lines(ReadAll(log));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], work);
    EXPECT_EQ(lines[2], "1");  // argc: the program's path alone
    EXPECT_EQ(lines[3], bin + "/varo");
    EXPECT_EQ(lines[4], "fds:");  // nothing of the caller's open files
}

TEST_F(Processes, NothingStartsFromAMissingFolderOrNonProgramPath)
{
    const std::string bin = MakeDir("bin");
    WriteText(bin + "/plain", "not a program");
    fs::create_directories(bin + "/folder");
    // The first path names no file at all, the second a file that is not a program, and the third
    // a folder.
    for (const std::string& path : {bin + "/varo", bin + "/plain", bin + "/folder"})
        EXPECT_EQ(StartProgram(path), -1) << path;
}

TEST_F(Processes, ResetRemovesTheFourStateFilesAndKeepsTheRest)
{
    struct Case {
        const char* label;
        std::vector<std::string> present;
        std::vector<std::string> folders;  // entries that are folders, never removed
    };
    const Case cases[] = {
        {"all present", {"modepos", "default.ini", "tmp.vr", "stand.ini"}, {}},
        {"some missing", {"default.ini", "stand.ini"}, {}},
        {"one cannot go", {"modepos", "default.ini", "stand.ini"}, {"tmp.vr"}},
    };
    // These names are close to the reset files (a backup, another .vr, a .bak suffix and a
    // capitalised Modepos) and must survive untouched.
    const std::vector<std::string> kept = {"tmp-bk.vr", "other.vr", "modepos.bak", "Modepos"};
    for (const Case& c : cases) {
        const std::string d = MakeDir(std::string("state") + std::to_string(serial++));
        for (const auto& f : c.present) WriteText(d + "/" + f, f);
        for (const auto& f : c.folders) fs::create_directories(d + "/" + f + "/inside");
        for (const auto& f : kept) WriteText(d + "/" + f, f);
        // In the last case tmp.vr is a folder holding a file; it must stay, while the other reset
        // files that are present still go.
        DeleteStateFiles(d);
        for (const auto& f : ResetFileNames()) {
            const bool folder = std::find(c.folders.begin(), c.folders.end(), f) != c.folders.end();
            // Each reset name must be gone afterwards unless the case made it a folder.
            EXPECT_EQ(fs::exists(d + "/" + f), folder) << c.label << ": " << f;
        }
        for (const auto& f : kept) EXPECT_EQ(ReadAll(d + "/" + f), f) << c.label << ": " << f;
    }
}
