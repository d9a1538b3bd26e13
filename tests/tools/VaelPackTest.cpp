// vael: no-unity (file-local names shared with its unity neighbours)
#include "engine/core/GMegaFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using testsupport::RunProgram;
using testsupport::TempDir;
namespace stdfs = std::filesystem;

// Full path of the vael-pack tool in the tools folder; every test runs it as a child process
// through RunProgram and judges it by its exit code and, where asked, its captured output.
std::string Pack() {
    return testsupport::ToolsDir() + "/vael-pack";
}

// Binary mode keeps every byte as stored, so whole binary files can be compared. A file that
// cannot be opened also yields an empty string, which is why empty files are checked with exists
// as well.
std::string ReadAll(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(VaelPack, PackListExtractRoundTripsByteForByte) {
    TempDir dir;
    // i * 7 wraps modulo 256 when cast to char, and because 7 is odd the first 256 bytes take
    // every byte value once, zeros included, so any text-mode or NUL handling would corrupt the
    // round trip.
    std::string binary(300, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7);
    dir.Write("src/Textures/Hero.DDS", binary);
    // Mixed case, a folder name that starts with a digit and a space in a folder name all have to
    // survive the name rules.
    dir.Write("src/1Scenes/Ludia05 Town/00.Terrain.bin", "terrain");
    dir.Write("src/all_texts.texts", "texts");
    // An empty entry must still be listed and extracted as a file of length zero.
    dir.Write("src/empty.txt", "");
    ASSERT_EQ(RunProgram({Pack(), "pack", dir.Path() + "/src", dir.Path() + "/data.file"}), 0);

    std::string listing;
    ASSERT_EQ(RunProgram({Pack(), "list", dir.Path() + "/data.file"}, &listing), 0);
    // Lower case, "\" separators, sorted by character code.
    const size_t scenes = listing.find("1scenes\\ludia05 town\\00.terrain.bin");
    const size_t texts = listing.find("all_texts.texts");
    const size_t empty = listing.find("empty.txt");
    const size_t hero = listing.find("textures\\hero.dds");
    ASSERT_NE(scenes, std::string::npos);
    ASSERT_NE(hero, std::string::npos);
    EXPECT_LT(scenes, texts);
    EXPECT_LT(texts, empty);
    EXPECT_LT(empty, hero);

    ASSERT_EQ(RunProgram({Pack(), "extract", dir.Path() + "/data.file", dir.Path() + "/out"}), 0);
    // Extraction uses the stored lower-case names, so the paths here differ from the names written
    // above.
    EXPECT_EQ(ReadAll(dir.Path() + "/out/textures/hero.dds"), binary);
    EXPECT_EQ(ReadAll(dir.Path() + "/out/1scenes/ludia05 town/00.terrain.bin"), "terrain");
    EXPECT_EQ(ReadAll(dir.Path() + "/out/all_texts.texts"), "texts");
    // The existence check comes first because ReadAll would also return "" for a file that was
    // never extracted.
    EXPECT_TRUE(stdfs::exists(dir.Path() + "/out/empty.txt"));
    EXPECT_EQ(ReadAll(dir.Path() + "/out/empty.txt"), "");
}

// A link inside the folder is stored under its own name with what it points to; a link that leads out
// of the folder is skipped with a warning that names it, and the rest is packed.
TEST(VaelPack, LinksStayInsideThePackedFolder) {
    TempDir dir;
    dir.Write("outside.txt", "secret");
    dir.Write("src/real.txt", "real");
    dir.Write("src/sub/deep.txt", "deep");
    // A relative link to a file in the same folder, which must be packed as a copy of that file
    // under the link's own name.
    stdfs::create_symlink("real.txt", dir.Path() + "/src/alias.txt");
    // This relative link and the absolute one below point at outside.txt, above the packed folder;
    // both must be named on stderr and left out.
    stdfs::create_symlink("../outside.txt", dir.Path() + "/src/escape.txt");
    stdfs::create_symlink(dir.Path() + "/outside.txt", dir.Path() + "/src/absolute.txt");
    // Points from sub back up to src. The test only requires that no sub/up comes out of
    // extraction and that no ".." appears in the listing.
    stdfs::create_symlink("..", dir.Path() + "/src/sub/up");
    std::string out, err;
    // Skipped links do not fail the pack: the exit code is still 0, and the warnings go to stderr.
    ASSERT_EQ(RunProgram({Pack(), "pack", dir.Path() + "/src", dir.Path() + "/data.file"}, &out, &err), 0);
    EXPECT_NE(err.find("escape.txt"), std::string::npos) << err;
    EXPECT_NE(err.find("absolute.txt"), std::string::npos) << err;

    std::string listing;
    ASSERT_EQ(RunProgram({Pack(), "list", dir.Path() + "/data.file"}, &listing), 0);
    // Neither the escaping links nor the contents they lead to may show up under any name.
    EXPECT_EQ(listing.find("outside"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(".."), std::string::npos) << listing;
    ASSERT_EQ(RunProgram({Pack(), "extract", dir.Path() + "/data.file", dir.Path() + "/out"}), 0);
    EXPECT_EQ(ReadAll(dir.Path() + "/out/alias.txt"), "real");
    EXPECT_EQ(ReadAll(dir.Path() + "/out/real.txt"), "real");
    EXPECT_EQ(ReadAll(dir.Path() + "/out/sub/deep.txt"), "deep");
    EXPECT_FALSE(stdfs::exists(dir.Path() + "/out/escape.txt"));
    EXPECT_FALSE(stdfs::exists(dir.Path() + "/out/absolute.txt"));
    EXPECT_FALSE(stdfs::exists(dir.Path() + "/out/sub/up"));
}

TEST(VaelPack, RefusesBadInput) {
    TempDir dir;
    dir.Write("src/A.txt", "1");
    // The two names differ only in case and become the same lower-case entry, so packing must
    // fail.
    dir.Write("src/a.TXT", "2");
    EXPECT_NE(RunProgram({Pack(), "pack", dir.Path() + "/src", dir.Path() + "/x.file"}), 0);
    // A nine-byte file that is not a readable archive; list must report failure instead of
    // printing entries.
    dir.Write("broken.file", std::string("\0\0\0\0\5\0\0\0\1", 9));
    EXPECT_NE(RunProgram({Pack(), "list", dir.Path() + "/broken.file"}), 0);
    // An unknown command must also give a nonzero exit.
    EXPECT_NE(RunProgram({Pack(), "frobnicate"}), 0);
}

// The streamed archive is byte for byte what the game's archive writer makes of the same files, and
// extraction leaves no temporary files behind and puts entries into folders that exist in another case.
TEST(VaelPack, StreamedArchiveMatchesTheWriterAndExtractsIntoExistingFolders) {
    TempDir dir;
    std::string big(3u << 20, '\0'); // several copy pieces
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131) >> 3);
    dir.Write("src/Maps/Big.bin", big);
    dir.Write("src/Maps/small.txt", "small");
    dir.Write("src/zeta.txt", "z");
    dir.Write("src/alpha.txt", "");
    ASSERT_EQ(RunProgram({Pack(), "pack", dir.Path() + "/src", dir.Path() + "/data.file"}), 0);

    // Entries are given in stored form: lower case, "\" separators and sorted by character code
    // (alpha, maps\big, maps\small, zeta), so BuildArchive sees the same input the tool packed.
    std::vector<SArchiveEntry> entries(4);
    entries[0] = {L"alpha.txt", {}};
    entries[1] = {L"maps\\big.bin", std::vector<uint8_t>(big.begin(), big.end())};
    entries[2] = {L"maps\\small.txt", {'s', 'm', 'a', 'l', 'l'}};
    entries[3] = {L"zeta.txt", {'z'}};
    const std::vector<uint8_t> expected = BuildArchive(entries);
    // EXPECT_TRUE on == is used instead of EXPECT_EQ so that a mismatch does not print megabytes
    // of archive.
    EXPECT_TRUE(ReadAll(dir.Path() + "/data.file") == std::string(expected.begin(), expected.end()));

    dir.Write("out/MAPS/old.txt", "old");
    ASSERT_EQ(RunProgram({Pack(), "extract", dir.Path() + "/data.file", dir.Path() + "/out"}), 0);
    EXPECT_TRUE(ReadAll(dir.Path() + "/out/MAPS/big.bin") == big);
    EXPECT_EQ(ReadAll(dir.Path() + "/out/MAPS/small.txt"), "small");
    EXPECT_EQ(ReadAll(dir.Path() + "/out/MAPS/old.txt"), "old");
    // On a case-sensitive file system this shows that no second, lower-case folder was created
    // next to MAPS.
    EXPECT_FALSE(stdfs::exists(dir.Path() + "/out/maps"));
    EXPECT_EQ(ReadAll(dir.Path() + "/out/zeta.txt"), "z");
    // The five expected files are big.bin, small.txt, old.txt, zeta.txt and alpha.txt; a leftover
    // temporary or duplicate would raise the count.
    size_t files = 0;
    for (const auto& e : stdfs::recursive_directory_iterator(dir.Path() + "/out")) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
        files += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 5u);
    // The archive's own folder is checked as well, so temporary files left next to data.file are
    // caught too.
    for (const auto& e : stdfs::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

} // namespace
