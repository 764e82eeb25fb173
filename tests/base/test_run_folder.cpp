// The run folder: a build's run folder is used as it is; an installed game
// works in the player's own folder, made on the first start, and finds its
// data there first, then in the installed data folder.
#include "base/file.h"
#include "base/run_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks how the run folder is chosen, made and searched, against a temporary tree that stands for
// an installed system. run_folder_decide turns the working folder, the program's folder, a
// configured data folder and two environment values into a RunFolder; run_folder_enter then
// creates that folder and makes it the working directory. File lookups by relative name depend on
// that step. Both the working directory and the data folder belong to the whole process, so the
// fixture puts them back after a test.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A missing file reads as an empty string, the same as an empty one, so comparisons here expect
// some content.
std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool is_dir(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A temporary tree: an installed prefix (games/, share/cragmoor/ with data and
// the shipped config.ini), a home, and a folder to start in.
class RunFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/cragmoor-runfolder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Parents come before their children, because mkdir makes one level at a time.
        for (const char* dir : {"/usr", "/usr/games", "/usr/share", "/usr/share/cragmoor", "/usr/share/cragmoor/kv6",
                                "/usr/share/cragmoor/wav", "/home", "/somewhere"})
            mkdir((root + dir).c_str(), 0755);
        write(root + "/usr/share/cragmoor/config.ini", "[client]\nname = shipped\n");
        write(root + "/usr/share/cragmoor/kv6/intel.kv6", "installed model");
        write(root + "/usr/share/cragmoor/wav/pin.wav", "installed sound");
        // run_folder_enter changes the working directory, so the starting one is kept for
        // TearDown.
        char here[PATH_MAX];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        start = here;
    }
    void TearDown() override {
        file_set_data_dir(nullptr);
        // Leave the tree before deleting it; a process standing in a removed folder gets an error
        // from getcwd, and the next SetUp would fail.
        ASSERT_EQ(chdir(start.c_str()), 0);
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string root, start;
};

TEST_F(RunFolderTest, DecidesBetweenTheWorkingDirectoryAndThePlayersOwnFolder) {
    std::string data = root + "/usr/share/cragmoor";
    // The fields up to home are the inputs and the rest the expected result. xdg and home are
    // pointers so that null can stand for an unset variable.
    struct Case {
        const char* what;
        std::string working, program, configured;
        const char* xdg;
        const char* home;
        std::string path, data;
        bool installed;
    };
    std::string home = root + "/home";
    std::string xdg = root + "/xdg";
    mkdir((root + "/somewhere/kv6").c_str(), 0755); // a build's run folder holds the data itself
    // A program in <root>/usr/games finds its data in <root>/usr/share/cragmoor. The last case
    // still reports that data folder, yet installed is false, because without a home the working
    // directory is used.
    const Case cases[] = {
        {"a build's run folder", root + "/somewhere", "/nowhere", "", nullptr, home.c_str(), root + "/somewhere", "",
         false},
        {"installed, XDG_DATA_HOME set", root + "/home", root + "/usr/games", "", xdg.c_str(), home.c_str(),
         xdg + "/cragmoor", data, true},
        {"installed, the default under HOME", root + "/home", root + "/usr/games", "", nullptr, home.c_str(),
         home + "/.local/share/cragmoor", data, true},
        {"a relative XDG_DATA_HOME is ignored", root + "/home", root + "/usr/games", "", "rel", home.c_str(),
         home + "/.local/share/cragmoor", data, true},
        {"found where the build was to install", root + "/home", "/nowhere", data, nullptr, home.c_str(),
         home + "/.local/share/cragmoor", data, true},
        {"no data anywhere: as always", root + "/home", "/nowhere", "", nullptr, home.c_str(), root + "/home", "",
         false},
        {"installed but no home: the working directory", root + "/home", root + "/usr/games", "", nullptr, nullptr,
         root + "/home", data, false},
    };
    for (const Case& c : cases) {
        RunFolder f = run_folder_decide(c.working, c.program, c.configured, c.xdg, c.home);
        EXPECT_EQ(f.path, c.path) << c.what;
        EXPECT_EQ(f.data, c.data) << c.what;
        EXPECT_EQ(f.installed, c.installed) << c.what;
    }
}

TEST_F(RunFolderTest, TheFirstStartMakesThePlayersFolderAndKeepsItsEdits) {
    // <root>/xdg does not exist yet, so entering has to make two levels, xdg and cragmoor.
    RunFolder f = run_folder_decide(root + "/somewhere", root + "/usr/games", "", (root + "/xdg").c_str(), nullptr);
    ASSERT_TRUE(f.installed);
    ASSERT_TRUE(run_folder_enter(f));
    std::string own = root + "/xdg/cragmoor";
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(std::string(here), own);
    EXPECT_EQ(read(own + "/config.ini"), "[client]\nname = shipped\n");
    for (const char* sub : RUN_FOLDER_SUBFOLDERS)
        EXPECT_TRUE(is_dir(own + "/" + sub)) << sub;

    // The player's edits survive the next start.
    write(own + "/config.ini", "[client]\nname = mine\n");
    // The paths in f are absolute, so it can be entered again although the working directory has
    // moved. An existing config.ini must not be replaced by the shipped one.
    ASSERT_TRUE(run_folder_enter(f));
    EXPECT_EQ(read(own + "/config.ini"), "[client]\nname = mine\n");
    // The player's config.ini must be a copy: with a link, the edit would have reached the shipped
    // file.
    EXPECT_EQ(read(root + "/usr/share/cragmoor/config.ini"), "[client]\nname = shipped\n");
}

TEST_F(RunFolderTest, DataIsFoundInThePlayersFolderFirstThenTheInstalledOne) {
    RunFolder f = run_folder_decide(root + "/somewhere", root + "/usr/games", "", nullptr, (root + "/home").c_str());
    ASSERT_TRUE(run_folder_enter(f));
    int size = 0;
    // The name is relative and the player's folder has no such model yet, so the load falls
    // through to the installed data. The caller frees the buffer.
    unsigned char* model = file_load("kv6/intel.kv6", &size);
    EXPECT_EQ(std::string((char*)model, size), "installed model");
    free(model);
    EXPECT_EQ(file_find("wav/pin.wav"), root + "/usr/share/cragmoor/wav/pin.wav");
    EXPECT_EQ(file_find("wav/none.wav"), "wav/none.wav"); // a missing file keeps its own name in messages

    // A model the player put in their own folder wins.
    mkdir("kv6", 0755);
    write("kv6/intel.kv6", "player's model");
    // The same name now gives the other file, so an earlier find must not be remembered.
    model = file_load("kv6/intel.kv6", &size);
    EXPECT_EQ(std::string((char*)model, size), "player's model");
    free(model);
}

TEST_F(RunFolderTest, AFolderThatCannotBeMadeFailsWithAReason) {
    // A regular file in the path blocks mkdir whatever the user's rights, even for root, where a
    // read-only folder would not.
    write(root + "/blocker", "a file where a folder should be");
    RunFolder f = run_folder_decide(root + "/somewhere", root + "/usr/games", "", (root + "/blocker").c_str(), nullptr);
    // The decision does not test whether the folder can be made; that failure shows on entering.
    ASSERT_TRUE(f.installed);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_folder_enter(f));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot create the folder"), std::string::npos);
}

} // namespace
