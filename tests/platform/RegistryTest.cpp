// The per-user registry file: where it lives, reading and writing keys and values, saving by
// atomic replacement, and what happens to files that cannot be read, are damaged or cannot be
// written.
#include "platform/Registry.h"
#include "support/FailureText.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using platform::ERegistryException;
using platform::Registry;
using platform::RegistryKey;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The key starts with a backslash, while the file writes section headers without it, as
// "[software\Test\Options]" in the saved text shows.
constexpr const char* testKey = "\\software\\Test";

// Sorted, so ElementsAre checks do not depend on the order directory_iterator happens to return.
std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The inode identifies the file itself: renaming a new file into place gives a different one,
// while rewriting the same file keeps it.
ino_t InodeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// Keeps each test down to the action whose ERegistryException text it compares.
template <typename Action>
std::string FailureOf(Action action) {
    return FailureText<ERegistryException>(action);
}

class RegistryTest : public ::testing::Test {
  protected:
    // Opening with the second argument true creates the key; failures come as exceptions rather
    // than an empty result, so the optional is dereferenced unchecked.
    RegistryKey OpenTestKey() { return *registry.OpenKey(testKey, true); }

    // Writes one value and closes the key, so each call ends with exactly one save of the file.
    void WriteOne(std::string_view subKey, std::string_view name, std::string_view value) {
        RegistryKey key = OpenTestKey();
        key.WriteString(subKey, name, value);
        key.Close();
    }

    TempDir dir;
    // Only the name is built: the directory is not created, so a test can see the first save make
    // it.
    std::string directory = dir.File("zembrik");
    std::string path = directory + "/registry";
    // Constructed over a path that does not exist yet; reading and saving happen only through
    // keys.
    Registry registry{path};
};

// An absolute XDG_CONFIG_HOME is used as given; an empty or relative one is ignored and the path
// falls back to HOME/.config.
TEST(DefaultRegistryPath, FollowsXdgConfigHomeOrHome) {
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/custom/config");
        EXPECT_EQ(platform::DefaultRegistryPath(), "/custom/config/zembrik/registry");
    }
    for (const char* unusable : {"", "relative/config"}) {
        ScopedEnv config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(platform::DefaultRegistryPath(), "/home/someone/.config/zembrik/registry");
    }
}

TEST_F(RegistryTest, AMissingFileHasNoKeysAndIsCreatedWithItsDirectoryOnFirstSave) {
    // Opening without creating finds no key in a missing file and must not create the directory.
    EXPECT_FALSE(registry.OpenKey(testKey, false).has_value());
    EXPECT_FALSE(fs::exists(directory));
    WriteOne("Options", "firstrun", "0");
    // A section header is the key path without its leading backslash, followed by one quoted
    // name="value" line per value.
    EXPECT_EQ(ReadFile(path), "[software\\Test\\Options]\n\"firstrun\"=\"0\"\n");
    // The new file is readable and writable by its owner only.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THAT(registry.TakeWarnings(), IsEmpty());
}

TEST_F(RegistryTest, ReadTellsAMissingValueFromAnEmptyOneAndIgnoresCase) {
    fs::create_directories(directory);
    // The file spells the key and names in cases other than the ones used to read them.
    WriteFile(path, "[Software\\TEST\\Portlist\\Port0]\n\"Number\"=\"\"\n\"protocol\"=\"udp\"\n");
    RegistryKey key = OpenTestKey();
    // An empty value reads as "" while an absent one reads as nullopt, so a caller can tell the
    // two apart.
    EXPECT_EQ(key.ReadString("portlist\\port0", "NUMBER"), "");
    EXPECT_EQ(key.ReadString("PORTLIST\\PORT0", "protocol"), "udp");
    EXPECT_EQ(key.ReadString("portlist\\port0", "usedefaults"), std::nullopt);
    EXPECT_EQ(key.ReadString("portlist\\port1", "number"), std::nullopt);
    EXPECT_TRUE(key.ValueExists("portlist\\port0", "number"));
    EXPECT_FALSE(key.ValueExists("portlist\\port0", "usedefaults"));
    EXPECT_FALSE(key.ValueExists("portlist\\port1", "number"));
}

// The second write matches the first key and name case-insensitively, changes the value and keeps
// the spelling written first for both.
TEST_F(RegistryTest, WritingInAnotherCaseKeepsTheFirstSpelling) {
    WriteOne("Options", "FirstRun", "1");
    WriteOne("OPTIONS", "firstrun", "0");
    EXPECT_EQ(ReadFile(path), "[software\\Test\\Options]\n\"FirstRun\"=\"0\"\n");
}

TEST_F(RegistryTest, ChangesReachTheFileWhenTheKeyIsClosed) {
    WriteOne("Options", "a", "1");
    const std::string before = ReadFile(path);
    {
        RegistryKey key = OpenTestKey();
        key.WriteString("Options", "a", "2");
        // While the key is open, writes stay in memory and the file keeps its earlier content.
        EXPECT_EQ(ReadFile(path), before);
    }  // closing by destruction saves too
    // A fresh Registry over the same path reads the file, proving the value reached disk and not
    // only the first object's memory.
    Registry reader(path);
    EXPECT_EQ(reader.OpenKey(testKey, false)->ReadString("Options", "a"), "2");
}

TEST_F(RegistryTest, SavingReplacesTheFileAndLeavesNoTemporaryFile) {
    WriteOne("Options", "a", "1");
    const ino_t inodeBefore = InodeOf(path);
    WriteOne("Options", "a", "2");
    // Example: if the inode was 1234 before the second save, the saved file has another number
    // because a new file was renamed over the old one.
    EXPECT_NE(InodeOf(path), inodeBefore);  // a new file renamed into place, not rewritten
    // Only the registry is left, so the temporary file of the save did not remain.
    EXPECT_THAT(FilesIn(directory), ElementsAre("registry"));
}

TEST_F(RegistryTest, AFileOfManySectionsIsReadAndSavedWhole) {
    fs::create_directories(directory);
    // Sections 0 through 99999 without values, separated by blank lines, must come back unchanged
    // with the new section appended after a blank line.
    std::string text;  // a little under the largest file that is read
    for (int i = 0; i < 100000; ++i) {
        text += (i > 0 ? "\n[" : "[") + std::to_string(i) + "]\n";
    }
    WriteFile(path, text);
    WriteOne("", "a", "1");
    EXPECT_EQ(ReadFile(path), text + "\n[software\\Test]\n\"a\"=\"1\"\n");
    EXPECT_THAT(registry.TakeWarnings(), IsEmpty());
}

TEST_F(RegistryTest, AKeyThatIsOnlyReadLeavesTheFileAlone) {
    WriteOne("Options", "a", "1");
    const auto modified = fs::last_write_time(path);
    RegistryKey key = OpenTestKey();
    EXPECT_EQ(key.ReadString("Options", "a"), "1");
    key.Close();
    // The modification time is unchanged: a key that only read has nothing to save and writes
    // nothing.
    EXPECT_EQ(fs::last_write_time(path), modified);
}

TEST_F(RegistryTest, DeleteKeyRemovesItsSubKeysAndValuesOnly) {
    {
        RegistryKey key = OpenTestKey();
        key.WriteString("Fragments", "frag0", "10.");
        key.WriteString("Fragments\\Deeper", "x", "1");
        key.WriteString("FragmentsToo", "y", "2");
        // Matched case-insensitively, so FRAGMENTS removes Fragments and Fragments\Deeper but not
        // FragmentsToo, whose name only begins the same way.
        key.DeleteKey("FRAGMENTS");
        // Deleting a key that does not exist is no failure.
        key.DeleteKey("NotThere");
        EXPECT_FALSE(key.ValueExists("Fragments", "frag0"));
        EXPECT_FALSE(key.ValueExists("Fragments\\Deeper", "x"));
        // Written after the delete, the key is new again and is saved spelled as now written,
        // after the keys that remained.
        key.WriteString("fragments", "frag1", "192.");
    }
    EXPECT_EQ(ReadFile(path),
              "[software\\Test\\FragmentsToo]\n\"y\"=\"2\"\n\n"
              "[software\\Test\\fragments]\n\"frag1\"=\"192.\"\n");
}

TEST_F(RegistryTest, DeletingTheOnlySubKeyOfAKeyReadFromTheFileKeepsTheKeyWritable) {
    fs::create_directories(directory);
    WriteFile(path, "[software\\Test\\port0]\n\"number\"=\"139\"\n");
    {
        RegistryKey key = OpenTestKey();
        // port0 was the only section under software\Test in the file, and writing into it again
        // after the delete must still work.
        key.DeleteKey("port0");
        key.WriteString("port0", "number", "53");
    }
    EXPECT_EQ(ReadFile(path), "[software\\Test\\port0]\n\"number\"=\"53\"\n");
}

TEST_F(RegistryTest, AKeyWhoseKeyWasDeletedFailsToReadAndWrite) {
    RegistryKey outer = OpenTestKey();
    RegistryKey inner = *registry.OpenKey("\\software\\Test\\Fragments", true);
    // The outer key deletes the key that inner still has open.
    outer.DeleteKey("Fragments");
    EXPECT_EQ(FailureOf([&] { inner.ReadString("", "frag0"); }), "Failed to get data for 'frag0'");
    EXPECT_EQ(FailureOf([&] { inner.WriteString("", "frag0", "x"); }),
              "Failed to set data for 'frag0'");
    // ValueExists answers false for the deleted key instead of failing like reading and writing.
    EXPECT_FALSE(inner.ValueExists("", "frag0"));
    inner.Close();
    // Closing does not bring the deleted key back: reading still fails.
    EXPECT_EQ(FailureOf([&] { inner.ReadString("", "frag0"); }), "Failed to get data for 'frag0'");
}

// The program writes only texts: a value of another kind that it reads is damage, reported
// once and left out of the file that replaces this one, as a damaged line is.
TEST_F(RegistryTest, AValueOfAnotherKindThatIsReadIsReportedOnceAndNotSavedAgain) {
    fs::create_directories(directory);
    const std::string text =
        "[software\\Test\\Options]\n\"count\"=dword:0000003c\n\"unread\"=dword:00000001\n"
        "\"a\"=\"1\"\n";
    WriteFile(path, text);
    {
        RegistryKey key = OpenTestKey();
        // The failure names the value as the caller spelled it, COUNT, not as the file spells it.
        EXPECT_EQ(FailureOf([&] { key.ReadString("Options", "COUNT"); }),
                  "Invalid data type for 'COUNT'");
        EXPECT_THAT(registry.TakeWarnings(),
                    ElementsAre("Settings file " + path +
                                " is damaged (Invalid data type for 'COUNT' in "
                                "software\\Test\\Options); the value is skipped and its setting "
                                "takes its default"));
        // The second read of the same value yields nullopt with no new failure or warning.
        EXPECT_EQ(key.ReadString("Options", "count"), std::nullopt);  // reported only once
        EXPECT_EQ(key.ReadString("Options", "a"), "1");
        EXPECT_THAT(registry.TakeWarnings(), IsEmpty());
    }
    EXPECT_EQ(ReadFile(path), text);  // reading alone never writes
    EXPECT_THAT(FilesIn(directory), ElementsAre("registry"));

    WriteOne("Options", "other", "2");
    // The first change makes a copy of the damaged file under the .damaged name before replacing
    // it.
    EXPECT_EQ(ReadFile(path + ".damaged"), text);
    // count is dropped from the new file, while unread, never read, is kept as it was in the file.
    EXPECT_EQ(ReadFile(path),
              "[software\\Test\\Options]\n\"unread\"=dword:00000001\n\"a\"=\"1\"\n"
              "\"other\"=\"2\"\n");
    EXPECT_THAT(registry.TakeWarnings(),
                ElementsAre(HasSubstr("it is kept as " + path + ".damaged")));
    // Writing a text over a value of the other kind replaces it, and reading then returns the
    // text.
    WriteOne("Options", "unread", "60");  // writing a text replaces the other kind
    EXPECT_EQ(OpenTestKey().ReadString("Options", "unread"), "60");
}

TEST_F(RegistryTest, TextsThatCannotBeStoredAreRefused) {
    RegistryKey key = OpenTestKey();
    // A value with an embedded NUL byte cannot be written to the text file and is refused.
    EXPECT_EQ(FailureOf([&] { key.WriteString("Options", "a", std::string("x\0y", 3)); }),
              "Failed to set data for 'a'");
    // Two backslashes in a row leave an empty key name between them, which is refused at creation.
    EXPECT_EQ(FailureOf([&] { key.WriteString("Bad\\\\Name", "a", "1"); }),
              "Failed to create key software\\Test\\Bad\\\\Name");
    EXPECT_EQ(FailureOf([&] { registry.OpenKey("\\software\\\x01", true); }),
              "Failed to create key \\software\\\x01");
    // The refused key was never created, so reading from it finds nothing.
    EXPECT_EQ(key.ReadString("Bad\\\\Name", "a"), std::nullopt);
}

TEST_F(RegistryTest, EditsMadeOnDiskBetweenUsesAreSeen) {
    WriteOne("Options", "a", "1");
    // The file is changed on disk behind the registry's back between two uses.
    WriteFile(path, "[software\\Test\\Options]\n\"a\"=\"edited\"\n\"b\"=\"new\"\n");
    WriteOne("Options", "c", "3");
    // The save starts from the edited file, so the edits of a and b survive next to the new c.
    EXPECT_EQ(ReadFile(path),
              "[software\\Test\\Options]\n\"a\"=\"edited\"\n\"b\"=\"new\"\n\"c\"=\"3\"\n");
}

TEST_F(RegistryTest, ASymbolicLinkStaysAndItsTargetIsReplaced) {
    const std::string target = dir.File("dotfiles/registry");
    fs::create_directories(dir.File("dotfiles"));
    fs::create_directories(directory);
    WriteFile(target, "[software\\Test]\n\"a\"=\"1\"\n");
    fs::create_symlink(target, path);
    WriteOne("", "b", "2");
    // The link itself stays a link; its target is the file that gets replaced.
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(ReadFile(target), "[software\\Test]\n\"a\"=\"1\"\n\"b\"=\"2\"\n");
    // The target's directory holds only the registry afterwards, so the temporary file of that
    // save is gone from there too.
    EXPECT_THAT(FilesIn(dir.File("dotfiles")), ElementsAre("registry"));
}

TEST_F(RegistryTest, ADirectoryThatCannotBeCreatedFailsAtTheFirstChange) {
    // A plain file where the registry's directory should be makes reading and creating the
    // directory both fail.
    WriteFile(directory, "a file where the directory should be");
    EXPECT_EQ(FailureOf([&] { registry.OpenKey(testKey, true); }),
              "Failed to create key software\\Test");
    // Two warnings: the read fails because the directory path names a file, and the save fails
    // after it.
    EXPECT_THAT(registry.TakeWarnings(),
                ElementsAre(HasSubstr("could not be read (Not a directory)"),
                            HasSubstr("could not be saved")));
    // The file in the directory's place keeps its content.
    EXPECT_EQ(ReadFile(directory), "a file where the directory should be");
}

TEST_F(RegistryTest, AFailedSaveReportsTheFirstChangeAndKeepsTheChangesForTheNextSave) {
    // The file is a link into a directory that does not exist yet: nothing can be written.
    fs::create_directories(directory);
    fs::create_symlink(dir.File("later/registry"), path);
    RegistryKey key = OpenTestKey();
    key.WriteString("Options", "a", "1");
    key.WriteString("Options", "b", "2");
    // The error names the first key changed, software\Test, even though two values were written.
    EXPECT_EQ(FailureOf([&] { key.Close(); }), "Failed to create key software\\Test");
    EXPECT_THAT(registry.TakeWarnings(), ElementsAre(HasSubstr("could not be saved")));

    // Once the link's directory exists, a key that only opens and closes is enough to save the
    // earlier changes, which stayed in memory after the failed save.
    fs::create_directories(dir.File("later"));
    OpenTestKey().Close();
    EXPECT_EQ(ReadFile(dir.File("later/registry")),
              "[software\\Test\\Options]\n\"a\"=\"1\"\n\"b\"=\"2\"\n");
    // Only the registry remains in the new directory, with no temporary file.
    EXPECT_THAT(FilesIn(dir.File("later")), ElementsAre("registry"));
}

// A file that cannot be used whole: it reads as far as it can, a warning says so once, and the
// file is kept beside the new one when a change replaces it.
TEST_F(RegistryTest, ADamagedFileIsReadAsFarAsPossibleAndKeptBeforeItIsReplaced) {
    // goodLineKept tells whether the good line "a"="1" survives the reading: a file that is not
    // text is refused whole, while damaged lines are skipped one by one.
    struct Case {
        const char* name;
        std::string text;
        const char* warning;
        bool goodLineKept;
    } cases[] = {
        {"binary", std::string("[software\\Test]\n\"a\"=\"1\"\n") + std::string("\0\x01\x02", 3),
         "could not be read (not a text file); starting with the defaults", false},
        {"stray line", "[software\\Test]\n\"a\"=\"1\"\nhello there\n",
         "is damaged (line 3: neither a key, a value nor a comment)", true},
        {"truncated", "[software\\Test]\n\"a\"=\"1\"\n\"b\"=\"long va",
         "is damaged (line 3: missing closing quote)", true},
        {"many bad lines", "[software\\Test]\n\"a\"=\"1\"\nx\ny\nz\n",
         "is damaged (line 3: neither a key, a value nor a comment; 3 bad lines in all)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        const std::string file = caseDir.File("registry");
        WriteFile(file, c.text);
        Registry damaged(file);
        std::optional<RegistryKey> reader = damaged.OpenKey(testKey, false);
        EXPECT_EQ(reader.has_value(), c.goodLineKept);
        if (reader) {
            EXPECT_EQ(reader->ReadString("", "a"), "1");
            reader->Close();
        }
        EXPECT_THAT(damaged.TakeWarnings(), ElementsAre(HasSubstr(c.warning)));
        // Reading alone wrote nothing: neither a copy nor a change to the damaged file.
        EXPECT_EQ(ReadFile(file), c.text);  // nothing written: no copy, file untouched
        EXPECT_THAT(FilesIn(caseDir.Path()), ElementsAre("registry"));

        // The first change is what makes the copy and replaces the file.
        RegistryKey writer = *damaged.OpenKey(testKey, true);
        writer.WriteString("", "new", "1");
        writer.Close();
        EXPECT_EQ(ReadFile(caseDir.File("registry.damaged")), c.text);
        EXPECT_THAT(damaged.TakeWarnings(),
                    ElementsAre("Settings file " + file + " was damaged; it is kept as " + file +
                                ".damaged"));
        // A fresh registry reads the replacement, which holds the newly written value.
        EXPECT_EQ(Registry(file).OpenKey(testKey, false)->ReadString("", "new"), "1");
        EXPECT_THAT(FilesIn(caseDir.Path()), ElementsAre("registry", "registry.damaged"));
    }
}

// An administrator's file: written values are seen by the program but never reach the file,
// which keeps its comments; an edit on disk is read again; a damaged file is not copied.
TEST_F(RegistryTest, AReadOnlyFileIsNeverWrittenAndStillFollowsEditsOnDisk) {
    fs::create_directories(directory);
    const std::string text = "; watched by the service\n[software\\Test]\n\"a\"=\"1\"\nstray\n";
    WriteFile(path, text);
    const fs::file_time_type writtenAt = fs::last_write_time(path);
    // ReadOnly access: the file is read and watched but never written.
    Registry readOnly(path, Registry::Access::ReadOnly);
    {
        RegistryKey key = *readOnly.OpenKey(testKey, true);
        EXPECT_EQ(key.ReadString("", "a"), "1");
        key.WriteString("", "a", "2");
        key.WriteString("New\\Key", "b", "3");
        // Written values are seen by later reads in this object even though they never reach the
        // file.
        EXPECT_EQ(key.ReadString("", "a"), "2");
        key.Close();
    }
    RegistryKey again = *readOnly.OpenKey(testKey, false);
    EXPECT_EQ(again.ReadString("New\\Key", "b"), "3");
    again.Close();
    // Content, including the comment and the stray line, and modification time are unchanged, and
    // no damaged copy was made.
    EXPECT_EQ(ReadFile(path), text);
    EXPECT_EQ(fs::last_write_time(path), writtenAt);
    EXPECT_THAT(FilesIn(directory), ElementsAre("registry"));
    // The stray fourth line still gives the damage warning.
    EXPECT_THAT(readOnly.TakeWarnings(), ElementsAre(HasSubstr("is damaged (line 4")));

    // A new edit on disk is read again, and its value wins over the value written in memory
    // earlier.
    WriteFile(path, "[software\\Test]\n\"a\"=\"4\"\n");
    EXPECT_EQ(readOnly.OpenKey(testKey, false)->ReadString("", "a"), "4");
}

TEST_F(RegistryTest, AnEarlierDamagedCopyIsNeverOverwritten) {
    fs::create_directories(directory);
    WriteFile(path + ".damaged", "first copy");
    WriteFile(path + ".damaged.1", "second copy");
    // The file is damaged, and both the .damaged name and the .damaged.1 name are already taken.
    WriteFile(path, "garbage\n");
    WriteOne("", "a", "1");
    EXPECT_EQ(ReadFile(path + ".damaged"), "first copy");
    EXPECT_EQ(ReadFile(path + ".damaged.1"), "second copy");
    // Copies go to the first free numbered name, here .damaged.2, so the two earlier copies stay
    // as they were.
    EXPECT_EQ(ReadFile(path + ".damaged.2"), "garbage\n");
    EXPECT_EQ(ReadFile(path), "[software\\Test]\n\"a\"=\"1\"\n");
}

// A link pointing nowhere still takes the name: copying onto it would fail ("File exists"), and
// a damaged file of which no copy can be kept is never replaced, so every later save would fail.
TEST_F(RegistryTest, ADanglingLinkInTheCopysPlaceIsPassedOver) {
    fs::create_directories(directory);
    const std::string nowhere = dir.File("nowhere");
    // The dangling link occupies the .damaged name.
    fs::create_symlink(nowhere, path + ".damaged");
    WriteFile(path, "garbage\n");
    WriteOne("", "a", "1");
    EXPECT_THAT(registry.TakeWarnings(),
                ElementsAre(HasSubstr("is damaged (line 1"), "Settings file " + path +
                                                                 " was damaged; it is kept as " +
                                                                 path + ".damaged.1"));
    EXPECT_EQ(ReadFile(path + ".damaged.1"), "garbage\n");
    EXPECT_TRUE(fs::is_symlink(path + ".damaged"));
    // The link's target was not created, so the copy was not written through the link.
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_EQ(ReadFile(path), "[software\\Test]\n\"a\"=\"1\"\n");
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNeverDestroyed) {
    // Tests run as root, where permissions do not stop reading: a directory stands in the
    // file's place instead.
    fs::create_directories(path + "/inside");
    EXPECT_FALSE(registry.OpenKey(testKey, false).has_value());
    EXPECT_THAT(registry.TakeWarnings(),
                ElementsAre("Settings file " + path +
                            " could not be read (Is a directory); starting with the defaults"));
    RegistryKey key = OpenTestKey();
    key.WriteString("", "a", "1");
    // Without a copy of the unreadable file, the save refuses to replace it and fails.
    EXPECT_EQ(FailureOf([&] { key.Close(); }), "Failed to create key software\\Test");
    EXPECT_THAT(registry.TakeWarnings(),
                ElementsAre("Settings file " + path +
                            " could not be saved (it is left as it is, since no copy of it could "
                            "be kept: Is a directory)"));
    // The directory and its content are left as they were.
    EXPECT_TRUE(fs::is_directory(path + "/inside"));
    EXPECT_THAT(FilesIn(directory), ElementsAre("registry"));
}

// Whatever step of a save fails, the temporary file it wrote is gone afterwards.
TEST_F(RegistryTest, AFailedRenameLeavesNoTemporaryFile) {
    fs::create_directories(path + "/inside");  // a directory cannot be replaced by a file
    // Renaming a file over the directory fails, and ReplaceFile throws std::system_error.
    EXPECT_THROW(platform::ReplaceFile(path, "[software\\Test]\n"), std::system_error);
    // The directory holds only registry and the inner directory holds only inside, so the
    // temporary file was removed after the failure.
    EXPECT_THAT(FilesIn(directory), ElementsAre("registry"));
    EXPECT_THAT(FilesIn(path), ElementsAre("inside"));
}

// A save killed between writing its temporary file and renaming it leaves that file behind;
// the next start removes such files once they are old enough that no save can still be using
// them, and touches nothing else.
TEST_F(RegistryTest, StaleTemporaryFilesOfEarlierSavesAreRemovedAtTheFirstRead) {
    fs::create_directories(directory);
    WriteFile(path, "[software\\Test]\n\"a\"=\"1\"\n");
    // An hour back is old enough to count as stale; registry.fresh1 keeps its current time.
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"registry.Ab3xY9", "registry.000000", "registry.damaged",
                             "registry.Ab3xY", "registry.Ab3xY9z", "registry.Ab-xY9",
                             "registry.Ab3xY9.damaged", "other.Ab3xY9", "registry.fresh1"}) {
        WriteFile(directory + "/" + name, "x");
        if (std::string_view(name) != "registry.fresh1") {
            fs::last_write_time(directory + "/" + name, anHourAgo);
        }
    }
    fs::create_directory(directory + "/registry.dir123");
    fs::last_write_time(directory + "/registry.dir123", anHourAgo);

    // Merely reading a value is enough to trigger the cleanup.
    EXPECT_EQ(OpenTestKey().ReadString("", "a"), "1");
    EXPECT_THAT(FilesIn(directory),
                ElementsAre("other.Ab3xY9", "registry", "registry.Ab-xY9", "registry.Ab3xY",
                            "registry.Ab3xY9.damaged", "registry.Ab3xY9z", "registry.damaged",
                            "registry.dir123", "registry.fresh1"));
    // Removing stale files gives no warning.
    EXPECT_THAT(registry.TakeWarnings(), IsEmpty());
}

TEST_F(RegistryTest, StaleTemporaryFilesAreFoundBesideTheTargetOfALink) {
    const std::string dotfiles = dir.File("dotfiles");
    fs::create_directories(dotfiles);
    fs::create_directories(directory);
    WriteFile(dotfiles + "/registry", "[software\\Test]\n");
    fs::create_symlink(dotfiles + "/registry", path);
    // The stale temporary file lies beside the target in dotfiles, not beside the link.
    WriteFile(dotfiles + "/registry.q7Rt2z", "x");
    fs::last_write_time(dotfiles + "/registry.q7Rt2z",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    OpenTestKey().Close();
    // The stale file beside the link's target is removed, so the cleanup looks where saves write
    // their temporary files.
    EXPECT_THAT(FilesIn(dotfiles), ElementsAre("registry"));
}

TEST_F(RegistryTest, AFifoInTheFilesPlaceDoesNotHang) {
    fs::create_directories(directory);
    // Opening a FIFO for reading could wait for a writer forever, so it must be rejected as not a
    // regular file.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(registry.OpenKey(testKey, false).has_value());
    EXPECT_THAT(registry.TakeWarnings(), ElementsAre(HasSubstr("(not a regular file)")));
}

TEST_F(RegistryTest, AWarningIsGivenOncePerStateOfTheFile) {
    fs::create_directories(directory);
    WriteFile(path, "junk\n");
    // The same unchanged content is read twice.
    registry.OpenKey(testKey, false);
    registry.OpenKey(testKey, false);
    // Only one warning for both reads, and taking the warnings empties the list.
    EXPECT_EQ(registry.TakeWarnings().size(), 1u);
    EXPECT_THAT(registry.TakeWarnings(), IsEmpty());
    // New content is a new state of the file, so it gets a warning of its own.
    WriteFile(path, "more junk, longer\n");
    registry.OpenKey(testKey, false);
    EXPECT_EQ(registry.TakeWarnings().size(), 1u);
}

}  // namespace
