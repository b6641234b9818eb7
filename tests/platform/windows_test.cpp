// What is particular to the Windows platform layer, tested against the real system (under Wine
// on Linux), its internal helpers reached through the layer's own headers; what every system
// promises is in contract_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows_console.hpp"
#include "platform/windows_dialog.hpp"
#include "platform/windows_errors.hpp"
#include "platform/windows_files.hpp"
#include "platform/windows_owners.hpp"
#include "platform/windows_process.hpp"
#include "platform/windows_stamps.hpp"
#include "platform/windows_text.hpp"
#include "whole_file.hpp"

namespace flogscan::platform {
namespace {

std::string text_of(const std::wstring& units) {
  return wtf8_from_units(units);
}

std::string current_directory() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
  return text_of(buffer);
}

// Each test runs in a new folder of its own under the temporary folder, as working directory.
// Wine gives a later process the number of an ended one, and a test that leaves a file open to
// the end cannot remove its folder, so a name already taken is passed over for the next one.
class WindowsPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    previous_ = current_directory();
    const std::string stem = text_of(temp) + "flogscan-platform-" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (int attempt = 0;; ++attempt) {
      folder_ = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
      if (CreateDirectoryW(units_from_wtf8(folder_).c_str(), nullptr)) break;
      const DWORD error = GetLastError();
      ASSERT_TRUE(error == ERROR_ALREADY_EXISTS && attempt < 1000)
          << folder_ << ": error " << error;
    }
    ASSERT_TRUE(SetCurrentDirectoryW(units_from_wtf8(folder_).c_str()));
    folder_ = current_directory();
  }

  void TearDown() override {
    SetCurrentDirectoryW(units_from_wtf8(previous_).c_str());
    for (const std::string& name : created_) {
      const std::wstring path = units_from_wtf8(folder_ + "\\" + name);
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
    }
    RemoveDirectoryW(units_from_wtf8(folder_).c_str());
  }

  // Creates the file `name` in the test's folder with `content`.
  void make_file(const std::string& name, const std::string& content) {
    FileHandleOwner file(CreateFileW(units_from_wtf8(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file.valid());
    created_.insert(created_.begin(), name);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                          nullptr));
    ASSERT_EQ(written, content.size());
  }

  void make_folder(const std::string& name) {
    ASSERT_TRUE(CreateDirectoryW(units_from_wtf8(name).c_str(), nullptr));
    created_.push_back(name);
  }

  // The file's bytes as another program reads them, whoever else has it open.
  std::string read_file(const std::string& name) {
    const FileHandleOwner file(CreateFileW(units_from_wtf8(name).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file.valid());
    std::string content;
    char chunk[4096];
    DWORD got = 0;
    while (file.valid() && ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
      content.append(chunk, got);
    }
    return content;
  }

  std::string folder_;
  std::string previous_;
  std::vector<std::string> created_;  // deleted in this order, files before their folders
};

TEST(WindowsText, LoneSurrogatesSurviveBothWays) {
  const std::wstring units = {
      L'A', wchar_t(0xD800), L'B', wchar_t(0xD83D), wchar_t(0xDE00), wchar_t(0xDC00)};
  const std::string wtf8 =
      "A\xED\xA0\x80"
      "B\xF0\x9F\x98\x80\xED\xB0\x80";
  EXPECT_EQ(wtf8_from_units(units), wtf8);
  EXPECT_EQ(units_from_wtf8(wtf8), units);
}

TEST(WindowsText, MalformedBytesBecomeReplacementCharacters) {
  const std::wstring two_replacements = {wchar_t(0xFFFD), wchar_t(0xFFFD)};
  EXPECT_EQ(units_from_wtf8("\xC0\x80"), two_replacements);  // overlong
  EXPECT_EQ(units_from_wtf8("\xE2\x82"), two_replacements);  // cut short
  EXPECT_EQ(units_from_wtf8("\xF5\x80"), two_replacements);  // beyond U+10FFFF
  EXPECT_EQ(units_from_wtf8("\xC3\xA9\xE2\x82\xAC"), (std::wstring{L'\u00E9', L'\u20AC'}));
}

TEST(WindowsErrors, KindsAndMessages) {
  for (auto [code, kind] :
       std::vector<std::pair<DWORD, std::string>>{{ERROR_FILE_NOT_FOUND, "not found"},
                                                  {ERROR_PATH_NOT_FOUND, "not found"},
                                                  {ERROR_ACCESS_DENIED, "permission denied"},
                                                  {ERROR_SHARING_VIOLATION, "resource busy"},
                                                  {ERROR_DISK_FULL, "storage full"},
                                                  {ERROR_BROKEN_PIPE, "broken pipe"},
                                                  {ERROR_PIPE_NOT_CONNECTED, "broken pipe"},
                                                  {ERROR_ALREADY_EXISTS, "already exists"},
                                                  {0x7FFF0001, "uncategorized"}}) {
    const OsError error = os_error(code);
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error_kind_name(error.kind), kind) << code;
    ASSERT_FALSE(error.message.empty()) << code;
    EXPECT_NE(error.message.back(), '\n') << code;
    EXPECT_NE(error.message.back(), '\r') << code;
  }
}

// A cleaned network folder gets back the form the shell parses; other folders stay as they are.
TEST(WindowsDialog, ShellParsingNameOfAStartFolder) {
  for (auto [folder, parsed] : std::vector<std::pair<std::wstring, std::wstring>>{
           {L"UNC\\server\\share\\work", L"\\\\server\\share\\work"},
           {L"UNC\\server\\share", L"\\\\server\\share"},
           {L"C:\\Users\\UNC\\x", L"C:\\Users\\UNC\\x"},
           {L"C:\\", L"C:\\"},
           {L"UNCLE\\x", L"UNCLE\\x"},
           {L"\\\\server\\share", L"\\\\server\\share"}}) {
    EXPECT_EQ(shell_parsing_name(folder), parsed) << text_of(folder);
  }
}

// Only Explorer's own image counts as the shell: its file name in any case, under any folder,
// and no name that merely holds it.
TEST(WindowsConsole, ShellImageByItsFileName) {
  const std::vector<std::pair<std::wstring, bool>> images = {
      {L"C:\\Windows\\explorer.exe", true},
      {L"C:\\WINDOWS\\EXPLORER.EXE", true},
      {L"Z:\\tmp\\shell\\Explorer.Exe", true},
      {L"explorer.exe", true},
      {L"\\\\?\\C:\\Windows\\explorer.exe", true},
      {L"C:\\Windows\\explorer", false},
      {L"C:\\Windows\\explorer.exe.bak", false},
      {L"C:\\Tools\\myexplorer.exe", false},
      {L"C:\\explorer.exe\\cmd.exe", false},
      {L"C:\\Windows\\explorer.exe ", false},
      {L"", false}};
  for (const auto& [image, shell] : images) {
    EXPECT_EQ(is_shell_image(image), shell) << text_of(image);
  }
}

TEST(WindowsClock, CounterValuesInSecondsAndNanoseconds) {
  struct Case {
    std::uint64_t ticks, frequency, seconds;
    std::uint32_t nanoseconds;
  };
  for (const Case& c :
       std::vector<Case>{{0, 10000000, 0, 0},
                         {10000001, 10000000, 1, 100},
                         {5, 3, 1, 666666666},
                         {123456789, 3, 41152263, 0},
                         {9223372036854775807u, 10000000000u, 922337203, 685477580},
                         {18446744073709551615u, 999999999999999u, 18446, 744073709}}) {
    const ClockReading reading = clock_reading(c.ticks, c.frequency);
    EXPECT_EQ(reading.seconds, c.seconds) << c.ticks << " / " << c.frequency;
    EXPECT_EQ(reading.nanoseconds, c.nanoseconds) << c.ticks << " / " << c.frequency;
  }
  const ClockReading first = read_clock();
  const ClockReading second = read_clock();
  EXPECT_LT(second.nanoseconds, 1000000000u);
  EXPECT_TRUE(second.seconds > first.seconds ||
              (second.seconds == first.seconds && second.nanoseconds >= first.nanoseconds));
}

// The journal number of the records FSCTL_READ_FILE_USN_DATA gives: after the two 64-bit file
// references of a version 2 record, after the two 128-bit ones of version 3; nothing from a
// record of another version or too short to hold it.
TEST(WindowsJournal, NumberOfEachRecordVersion) {
  struct Row {
    std::uint16_t major;
    std::size_t at;
    std::size_t size;
    std::int64_t number;
    std::optional<std::int64_t> expected;
  };
  const Row rows[] = {
      {2, 24, 80, 0x0123456789ABCDEF, 0x0123456789ABCDEF},
      {3, 40, 96, 4096, 4096},
      {2, 24, 31, 4096, std::nullopt},
      {3, 40, 47, 4096, std::nullopt},
      {4, 40, 96, 4096, std::nullopt},
      {2, 24, 80, -1, std::nullopt},
      {2, 24, 7, 4096, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.major);
    SCOPED_TRACE(row.size);
    unsigned char record[128] = {};
    std::memcpy(record + 4, &row.major, sizeof row.major);
    std::memcpy(record + row.at, &row.number, sizeof row.number);
    EXPECT_EQ(journal_number_of_record(record, row.size), row.expected);
  }
}

// A standard stream goes where its handle pointed at its first write for the life of the
// process, the bytes as they are; a later change of the handle does not move it.
TEST_F(WindowsPlatform, StandardStreamKeepsTheTargetOfItsFirstWrite) {
  make_file("first.txt", "");
  make_file("second.txt", "");
  // Left open: the stream keeps it.
  HANDLE first =
      open_shared(units_from_wtf8(folder_ + "\\first.txt"), GENERIC_WRITE, OPEN_EXISTING, 0);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  const FileHandleOwner second(
      open_shared(units_from_wtf8(folder_ + "\\second.txt"), GENERIC_WRITE, OPEN_EXISTING, 0));
  ASSERT_TRUE(second.valid());
  HANDLE previous = GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, first));
  EXPECT_TRUE(write_stream(Stream::error, "one \xC3\xA9\n"));
  ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, second.get()));
  EXPECT_TRUE(write_stream(Stream::error, "two\n"));
  ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, previous));
  EXPECT_EQ(read_file("first.txt"), "one \xC3\xA9\ntwo\n");
  EXPECT_EQ(read_file("second.txt"), "");
}

TEST_F(WindowsPlatform, SystemPathsFollowTheConvention) {
  const std::string drive = folder_.substr(0, 2);
  const std::string x246 = "C:\\" + std::string(243, 'x');
  const std::string x247 = "C:\\" + std::string(244, 'x');
  const std::string unc = "\\\\server\\share\\" + std::string(240, 'q');
  const std::string lone = "e\xED\xA0\x80.exe";
  struct Case {
    std::string path, expected;
  };
  for (const Case& c : std::vector<Case>{
           // Short drive and UNC paths and verbatim or device paths go as they are.
           {"C:\\short\\a.exe", "C:\\short\\a.exe"},
           {"C:short.exe", "C:short.exe"},
           {"\\\\server\\share\\a.exe", "\\\\server\\share\\a.exe"},
           {"//server/share/a.exe", "//server/share/a.exe"},
           {"\\\\?\\C:\\x\\..\\a", "\\\\?\\C:\\x\\..\\a"},
           {"\\\\.\\pipe\\name", "\\\\.\\pipe\\name"},
           {x246, x246},
           // Relative, driveless and long paths become absolute and verbatim.
           {"a.exe", "\\\\?\\" + folder_ + "\\a.exe"},
           {"sub\\..\\a.exe", "\\\\?\\" + folder_ + "\\a.exe"},
           {"sub/b.exe", "\\\\?\\" + folder_ + "\\sub\\b.exe"},
           {"\\rooted\\a.exe", "\\\\?\\" + drive + "\\rooted\\a.exe"},
           {x247, "\\\\?\\" + x247},
           {"C:/" + std::string(250, 'y') + "/../z", "\\\\?\\C:\\z"},
           {unc, "\\\\?\\UNC\\server\\share\\" + std::string(240, 'q')},
           {lone, "\\\\?\\" + folder_ + "\\" + lone},
       }) {
    const OrError<std::wstring> result = system_path(Path{c.path});
    ASSERT_TRUE(result.ok()) << c.path;
    EXPECT_EQ(text_of(*result), c.expected) << c.path;
  }
  const OrError<std::wstring> with_nul = system_path(Path{std::string("a\0b", 3)});
  EXPECT_FALSE(with_nul.ok());
  EXPECT_EQ(with_nul.error().code, ERROR_INVALID_NAME);
}

TEST_F(WindowsPlatform, WorkingDirectoryAndItsFinalPath) {
  const OrError<Path> working = working_directory();
  ASSERT_TRUE(working.ok()) << working.error().message;
  EXPECT_EQ(working->units, folder_);
  const OrError<Path> final_path = final_path_of_folder(*working);
  ASSERT_TRUE(final_path.ok()) << final_path.error().message;
  EXPECT_EQ(final_path->units, "\\\\?\\" + folder_);
  const OrError<Path> missing = final_path_of_folder(Path{"no such folder"});
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

// A missing entry gives the system's own code, links followed or not.
TEST_F(WindowsPlatform, MissingEntryGivesTheSystemsCode) {
  for (bool follow : {true, false}) {
    const OrError<EntryAttributes> missing = entry_attributes(L"missing.exe", follow);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  }
}

// The attributes of an entry that the system gave.
OrError<EntryAttributes> found(DWORD attributes, DWORD reparse_tag) {
  return EntryAttributes{attributes, reparse_tag};
}

// What an entry is by its attributes, as the system gives them followed and as the entry
// stands: a name-surrogate reparse point (a symbolic link, a junction) is a link, whichever
// way it was examined; a reparse point of another kind (a cloud file's placeholder) is what
// its attributes say; an entry the system cannot follow (ERROR_CANT_ACCESS_FILE) is examined
// as it stands, and every other failure is the query's.
TEST(WindowsEntries, KindFromTheAttributes) {
  constexpr DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr DWORD symlink_tag = IO_REPARSE_TAG_SYMLINK;
  constexpr DWORD cloud_tag = 0x9000001A;  // a reparse tag without the name-surrogate bit
  const OrError<EntryAttributes> cannot_follow = pass_on(os_error(ERROR_CANT_ACCESS_FILE));
  const OrError<EntryAttributes> denied = pass_on(os_error(ERROR_ACCESS_DENIED));
  struct Row {
    const char* name;
    OrError<EntryAttributes> followed;
    OrError<EntryAttributes> as_it_stands;
    std::optional<EntryKind> kind;
    DWORD error;
  };
  const Row rows[] = {
      {"file", found(FILE_ATTRIBUTE_ARCHIVE, 0), denied, EntryKind::file, 0},
      {"folder", found(FILE_ATTRIBUTE_DIRECTORY, 0), denied, EntryKind::folder, 0},
      {"link, followed", found(reparse, symlink_tag), denied, EntryKind::link, 0},
      {"placeholder", found(reparse, cloud_tag), denied, EntryKind::file, 0},
      {"unfollowed file", cannot_follow, found(0, 0), EntryKind::file, 0},
      {"unfollowed link", cannot_follow,
       found(reparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT), EntryKind::link, 0},
      {"unfollowed, then refused", cannot_follow, denied, std::nullopt, ERROR_ACCESS_DENIED},
      {"refused", denied, found(0, 0), std::nullopt, ERROR_ACCESS_DENIED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const OrError<EntryKind> kind =
        entry_kind_from([&](bool follow) { return follow ? row.followed : row.as_it_stands; });
    EXPECT_EQ(kind ? std::optional(*kind) : std::nullopt, row.kind);
    if (!row.kind) {
      EXPECT_EQ(kind.error().code, static_cast<std::int64_t>(row.error));
    }
  }
}

// A file's content is mapped, and its view guarded against lost pages for as long as the
// content is held, whichever record holds it.
TEST_F(WindowsPlatform, MappedViewsAreGuardedWhileHeld) {
  make_file("big.bin", std::string(3 * 65536 + 17, 'b'));
  {
    OrError<File> opened = open_for_reading(Path{"big.bin"});
    ASSERT_TRUE(opened.ok());
    OrError<FileBytes> read = read_whole_file(*opened);
    ASSERT_TRUE(read.ok()) << read.error().message;
    ASSERT_EQ(guarded_views().size(), 1u);
    EXPECT_EQ(read->bytes().data(), guarded_views()[0].begin);
    FileBytes moved(std::move(*read));
    EXPECT_TRUE(read->bytes().empty());
    EXPECT_EQ(moved.bytes().data(), guarded_views()[0].begin);
    EXPECT_EQ(moved.bytes().size(), 3u * 65536 + 17);
  }
  EXPECT_TRUE(guarded_views().empty());
}

// The target's open keeps Windows programs' writers out: no program can open the file for
// writing while it is open, and it is refused while another handle may write to the file.
// Under Wine, whose sharing binds Windows programs alone, writers are only partly kept out.
TEST_F(WindowsPlatform, ReadingKeepsWritersOut) {
  make_file("t.bin", "[FLog::a");
  const std::wstring name = units_from_wtf8(folder_ + "\\t.bin");
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  {
    OrError<File> opened = open_for_reading(Path{"t.bin"});
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(keep_writers_out(*opened),
              wine ? WriterExclusion::partly_kept_out : WriterExclusion::kept_out);
    const FileHandleOwner writer(open_shared(name, GENERIC_WRITE, OPEN_EXISTING, 0));
    EXPECT_FALSE(writer.valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    const FileHandleOwner reader(open_shared(name, GENERIC_READ, OPEN_EXISTING, 0));
    EXPECT_TRUE(reader.valid());
  }
  const FileHandleOwner writer(open_shared(name, GENERIC_WRITE, OPEN_EXISTING, 0));
  ASSERT_TRUE(writer.valid());
  const OrError<File> refused = open_for_reading(Path{"t.bin"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ERROR_SHARING_VIOLATION);
}

// Emptying keeps a hidden file hidden (CREATE_ALWAYS would not), and a folder in the way is
// refused as the system refuses it.
TEST_F(WindowsPlatform, EmptyingKeepsTheAttributes) {
  make_file("report.txt", std::string(5000, 'o'));
  const std::wstring name = units_from_wtf8(folder_ + "\\report.txt");
  ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const bool hidden = (GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0;
  OrError<File> opened = open_for_writing(Path{"report.txt"});
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_TRUE(empty_file(*opened));
  EXPECT_TRUE(close_file(*opened));
  EXPECT_EQ(read_file("report.txt"), "");
  // Where the file system keeps the hidden attribute, emptying must keep it too.
  if (hidden) {
    EXPECT_NE(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  }
  make_folder("output.txt");
  const OrError<File> folder = open_for_writing(Path{"output.txt"});
  EXPECT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().kind, ErrorKind::permission_denied);
}

}  // namespace
}  // namespace flogscan::platform
