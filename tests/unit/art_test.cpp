// The art program draws the committed pictures: every theme picture and both
// icons come out byte for byte as they are in assets/ and packaging/icons/.
// A change to the program that alters a picture shows here, until the
// pictures are drawn again and committed with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "read_file.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;

// The files under `root` with this extension, as paths relative to it.
static std::set<fs::path> files_under(const fs::path &root, const std::string &extension)
{
    std::set<fs::path> found;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == extension)
            found.insert(fs::relative(entry.path(), root));
    return found;
}

TEST(ArtProgram, RedrawsEveryCommittedPictureByteForByte)
{
    scratch_folder folder("velkor-art");
    const fs::path scratch = folder.path();
    fs::create_directories(scratch / "assets");
    std::string command = std::string("'") + VELKOR_DRAW_THEMES + "' '" + (scratch / "assets").string() + "' '" +
                          (scratch / "icons").string() + "' 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << command;

    const fs::path committed_assets = VELKOR_ASSETS_DIR;
    const fs::path committed_icons = fs::path(VELKOR_SOURCE_DIR) / "packaging" / "icons";
    std::set<fs::path> pictures = files_under(scratch / "assets", ".bmp");
    EXPECT_EQ(pictures.size(), 23u);
    EXPECT_EQ(pictures, files_under(committed_assets, ".bmp"));
    for (const fs::path &picture : pictures)
        EXPECT_TRUE(read_file(scratch / "assets" / picture) == read_file(committed_assets / picture))
            << picture << " differs from what the art program draws now";
    std::set<fs::path> icons = files_under(scratch / "icons", ".png");
    EXPECT_EQ(icons, (std::set<fs::path>{"velkor-48.png", "velkor-256.png"}));
    for (const fs::path &icon : icons)
        EXPECT_TRUE(read_file(scratch / "icons" / icon) == read_file(committed_icons / icon))
            << icon << " differs from what the art program draws now";
}
