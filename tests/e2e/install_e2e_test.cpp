// Velkor installed the way desktop games are: laid out in a prefix by
// `cmake --install`, and as a Debian package built by cpack and installed with
// dpkg, then started through its launcher from folders that have nothing to
// do with the game, in a real X server; and checked with the tools a
// distribution's packager runs first (hardening-check, appstreamcli, lintian).
#include <X11/keysym.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "command.h"
#include "gfx/tileset.h"
#include "read_file.h"
#include "scratch_folder.h"
#include "screen_reading.h"
#include "x_session.h"

namespace fs = std::filesystem;

// ---- helpers ------------------------------------------------------------------

static bool have_program(const std::string &name)
{
    return run_command("command -v " + quoted(name)).status == 0;
}

static bool has_line(const std::string &text, const std::string &line)
{
    std::istringstream lines(text);
    std::string each;
    while (std::getline(lines, each))
        if (each == line)
            return true;
    return false;
}


// Lays the build out in a prefix exactly as a player or a packager would.
static command_output install_into(const fs::path &prefix)
{
    return run_command(quoted(VELKOR_CMAKE_COMMAND) + " --install " + quoted(VELKOR_BUILD_DIR) + " --prefix " +
                       quoted(prefix.string()));
}

static bool is_executable_file(const fs::path &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) == 0111;
}

static std::set<std::string> bitmaps_in(const fs::path &folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// Width and height from a PNG's header, or 0 x 0 when it is not a PNG.
static std::pair<int, int> png_size(const std::string &bytes)
{
    static const std::string SIGNATURE = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 33 || bytes.compare(0, 8, SIGNATURE) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](size_t at) {
        return (unsigned char)bytes[at] << 24 | (unsigned char)bytes[at + 1] << 16 | (unsigned char)bytes[at + 2] << 8 |
               (unsigned char)bytes[at + 3];
    };
    return {int(be32(16)), int(be32(20))};
}

// The text between the first <tag> and its </tag>, or "" when there is none.
static std::string xml_element(const std::string &xml, const std::string &tag)
{
    size_t start = xml.find("<" + tag + ">");
    if (start == std::string::npos)
        return "";
    start += tag.size() + 2;
    size_t end = xml.find("</" + tag + ">", start);
    return end == std::string::npos ? "" : xml.substr(start, end - start);
}

// The value of `key` in a .desktop file, or "" when it has none.
static std::string desktop_value(const std::string &entry, const std::string &key)
{
    std::istringstream lines(entry);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

// ---- what a distribution checks ------------------------------------------------

// The build type this build folder was configured with, from its cache;
// none given there is the project's default, RelWithDebInfo.
static std::string build_type()
{
    std::istringstream lines(read_file(fs::path(VELKOR_BUILD_DIR) / "CMakeCache.txt"));
    std::string line;
    const std::string key = "CMAKE_BUILD_TYPE:STRING=";
    while (std::getline(lines, line))
        if (line.rfind(key, 0) == 0 && line.size() > key.size())
            return line.substr(key.size());
    return "RelWithDebInfo";
}

// Only the optimised builds are hardened (_FORTIFY_SOURCE needs the
// optimiser); a Debug build of the tests has nothing to show here.
static bool build_is_hardened()
{
    std::string type = build_type();
    return type == "Release" || type == "RelWithDebInfo" || type == "MinSizeRel";
}

// hardening-check's verdict on a game binary: position-independent, stack
// protector, fortified libc calls, read-only relocations and immediate
// binding. Control-flow protection is not asked for: Debian 12's C start-up
// files carry no IBT/SHSTK mark, so no program linked on it can have one
// (its own /usr/bin/ls has none either).
static void expect_hardened(const fs::path &binary)
{
    command_output check = run_command("hardening-check --nocfprotection " + quoted(binary.string()));
    EXPECT_EQ(check.status, 0) << check.text;
    for (const char *feature : {" Position Independent Executable: yes", " Stack protected: yes",
                                " Fortify Source functions: yes", " Read-only relocations: yes",
                                " Immediate binding: yes"}) {
        std::istringstream lines(check.text);
        std::string line;
        bool found = false;
        while (std::getline(lines, line))
            found = found || line.rfind(feature, 0) == 0;
        EXPECT_TRUE(found) << feature << " missing in\n" << check.text;
    }
}

// appstreamcli's findings on a metainfo file (pedantic hints included), as
// "<severity letter> <tag>", e.g. "W cid-desktopapp-is-not-rdns".
static std::vector<std::string> appstream_findings(const fs::path &metainfo, std::string &report)
{
    command_output check = run_command("appstreamcli validate --no-net --pedantic " + quoted(metainfo.string()));
    report = check.text;
    std::vector<std::string> findings;
    std::istringstream lines(check.text);
    std::string line;
    while (std::getline(lines, line)) {
        // "W: velkor:6: cid-desktopapp-is-not-rdns velkor"
        if (line.size() < 3 || line[1] != ':' || line[2] != ' ' || !std::isupper((unsigned char)line[0]))
            continue;
        std::istringstream fields(line.substr(3));
        std::string where, tag;
        fields >> where >> tag;
        findings.push_back(std::string(1, line[0]) + " " + tag);
    }
    return findings;
}

// The validator finds no error, no warning but one and no information note;
// pedantic hints may remain. The one warning: the id is not a reverse domain
// name, since the project owns no domain to build one from (docs/packaging.md
// says so).
static void expect_valid_metainfo(const fs::path &metainfo)
{
    ASSERT_TRUE(fs::is_regular_file(metainfo)) << metainfo;
    std::string report;
    std::vector<std::string> findings = appstream_findings(metainfo, report);
    std::vector<std::string> beyond_pedantic;
    for (const std::string &finding : findings)
        if (finding[0] != 'P')
            beyond_pedantic.push_back(finding);
    EXPECT_EQ(beyond_pedantic, std::vector<std::string>{"W cid-desktopapp-is-not-rdns"}) << report;
}

// ---- the running game ----------------------------------------------------------

// Share of the board's pixels (sampled) that are not black: a board drawn
// from theme pictures is covered; a game without its pictures shows none.
static double board_covered(const screen_shot &shot)
{
    int covered = 0, samples = 0;
    for (int y = 0; y < 704; y += 8)
        for (int x = 0; x < 1024; x += 8) {
            colour p = shot.at(x, y);
            covered += p.r + p.g + p.b > 0;
            samples++;
        }
    return double(covered) / samples;
}

// The process whose program is `game`: the launcher has replaced itself with
// the game, so the game is a child of the test, with the launcher's pid.
static pid_t process_running(const fs::path &game)
{
    std::error_code ec;
    fs::path wanted = fs::canonical(game, ec);
    for (const auto &entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code gone;
        if (fs::read_symlink(entry.path() / "exe", gone) == wanted && !gone)
            return pid_t(std::stoi(name));
    }
    return -1;
}

static pid_t parent_of(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    int parent = -1;
    fields >> state >> parent;
    return parent;
}

// Starts `launcher` from `folder`, sees the first frame of a board drawn from
// the installed themes, checks that the game itself runs (not a shell waiting
// for it) in `themes`, and quits with ESC: the launcher's status must be 0.
static void play_and_quit(const fs::path &launcher, const fs::path &folder, const fs::path &game,
                          const fs::path &themes)
{
    xvfb_server x(1024, 768);
    ASSERT_TRUE(x.running());
    game_run run(x.display_name(), folder.string(), launcher.string());
    // The first map's scramble over, the screen stands still with the cursor below the board.
    ASSERT_TRUE(wait_until_still(x.display(), 1000, 760)) << run.error_output() << run.messages();
    EXPECT_GT(board_covered(screen_shot(x.display())), 0.95);

    pid_t pid = process_running(game);
    ASSERT_GT(pid, 0) << "no process runs " << game;
    EXPECT_EQ(parent_of(pid), getpid()) << "the launcher did not hand its process over to the game";
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec), fs::canonical(themes, ec));

    EXPECT_EQ(quit_with_escape(x.display(), run, 10), 0) << run.error_output();
    EXPECT_EQ(run.messages(), "");
}

// ---- cmake --install -------------------------------------------------------------

// The build laid out in a prefix of its own, as a player or a packager would.
class InstalledPrefix : public ::testing::Test {
protected:
    scratch_folder scratch{"velkor-install"};
    const fs::path root = scratch.path();
    fs::path prefix;

    void SetUp() override
    {
        prefix = root / "usr";
        command_output install = install_into(prefix);
        ASSERT_EQ(install.status, 0) << install.text;
    }
};

TEST_F(InstalledPrefix, HoldsLauncherGameThemesMenuEntryIconsManualAndDocuments)
{

    EXPECT_TRUE(is_executable_file(prefix / "bin/velkor"));
    EXPECT_EQ(read_file(prefix / "bin/velkor").rfind("#!/bin/sh\n", 0), 0u);
    EXPECT_TRUE(is_executable_file(prefix / "lib/velkor/velkor"));
    EXPECT_EQ(read_file(prefix / "lib/velkor/velkor").substr(0, 4), "\x7f" "ELF");
    EXPECT_TRUE(fs::is_symlink(prefix / "games/velkor"));
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(prefix / "games/velkor", ec), "../bin/velkor");

    // Every theme picture, as committed, and nothing else.
    for (const char *theme : THEME_FOLDERS) {
        SCOPED_TRACE(theme);
        fs::path source = fs::path(VELKOR_SOURCE_DIR) / "assets" / theme;
        fs::path installed = prefix / "share/velkor" / theme;
        std::set<std::string> names = bitmaps_in(source);
        EXPECT_GE(names.size(), 7u);
        EXPECT_EQ(bitmaps_in(installed), names);
        for (const std::string &name : names)
            EXPECT_TRUE(read_file(installed / name) == read_file(source / name)) << name;
    }

    std::string entry = read_file(prefix / "share/applications/velkor.desktop");
    EXPECT_EQ(entry, read_file(fs::path(VELKOR_SOURCE_DIR) / "packaging/velkor.desktop"));
    for (const char *line : {"[Desktop Entry]", "Type=Application", "Name=Velkor", "Exec=velkor", "Icon=velkor",
                             "Terminal=false", "Categories=Game;LogicGame;"})
        EXPECT_TRUE(has_line(entry, line)) << line;

    for (int size : {48, 256}) {
        std::string folder = std::to_string(size) + "x" + std::to_string(size);
        std::string icon = read_file(prefix / "share/icons/hicolor" / folder / "apps/velkor.png");
        EXPECT_EQ(png_size(icon), std::make_pair(size, size)) << folder;
        EXPECT_TRUE(icon == read_file(fs::path(VELKOR_SOURCE_DIR) / "packaging/icons" /
                                      ("velkor-" + std::to_string(size) + ".png")))
            << folder;
    }

    fs::path manual = prefix / "share/man/man6/velkor.6.gz";
    command_output page = run_command("gzip -dc " + quoted(manual.string()));
    ASSERT_EQ(page.status, 0) << page.text;
    EXPECT_NE(page.text.find(".TH VELKOR 6 "), std::string::npos);
    EXPECT_NE(page.text.find("\"Velkor " VELKOR_VERSION "\""), std::string::npos);
    for (const char *heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "RULES", "KEYS", "THEMES", "EXIT STATUS", "FILES"})
        EXPECT_TRUE(has_line(page.text, std::string(".SH ") + heading)) << heading;
    std::vector<std::string> items = {"ESC", "SPACE", "F1", "F2", "F3", "R", "F11", "0", "1"};
    items.insert(items.end(), std::begin(THEME_FOLDERS), std::end(THEME_FOLDERS));
    for (const std::string &item : items)
        EXPECT_TRUE(has_line(page.text, ".B " + item)) << item;

    EXPECT_TRUE(fs::is_regular_file(prefix / "share/doc/velkor/copyright"));
    command_output changes = run_command("gzip -dc " + quoted((prefix / "share/doc/velkor/changelog.gz").string()));
    EXPECT_EQ(changes.status, 0);
    EXPECT_EQ(changes.text.rfind("velkor (" VELKOR_VERSION ") ", 0), 0u) << changes.text;
}

TEST_F(InstalledPrefix, LauncherStartsTheGameFromAnUnrelatedFolderAfterThePrefixMoved)
{
    // Everything is found from the launcher's own place, not from the prefix
    // the build was installed into.
    fs::path moved = root / "moved";
    fs::rename(prefix, moved);
    fs::create_directory(root / "elsewhere");
    play_and_quit(moved / "bin/velkor", root / "elsewhere", moved / "lib/velkor/velkor", moved / "share/velkor");
}

TEST_F(InstalledPrefix, LinksToTheLauncherStartTheGameToo)
{
    fs::create_directory(root / "home");
    fs::create_symlink(prefix / "bin/velkor", root / "home/velkor");
    for (const fs::path &link : {prefix / "games/velkor", root / "home/velkor"}) {
        SCOPED_TRACE(link.string());
        play_and_quit(link, root / "home", prefix / "lib/velkor/velkor", prefix / "share/velkor");
    }
}

// The launcher refuses to start, with status 1 and a line on stderr: the
// game's own failure (without a display it cannot open one) comes through
// it, and it names what is missing from the prefix itself.
struct launcher_refusal {
    const char *name;
    std::vector<const char *> removed;  // paths in the prefix taken away first
    const char *said;
};

void PrintTo(const launcher_refusal &c, std::ostream *out)
{
    *out << c.name;
}

const launcher_refusal LAUNCHER_REFUSALS[] = {
    {"TheGamesOwnFailure", {}, "velkor: cannot open a display"},
    {"WithoutTheGame", {"lib/velkor/velkor"}, "velkor: cannot find the game at "},
    {"WithoutTheThemes", {"lib/velkor/velkor", "share/velkor"}, "velkor: cannot find the themes folder "},
};

class InstalledLauncher : public InstalledPrefix, public ::testing::WithParamInterface<launcher_refusal> {};

TEST_P(InstalledLauncher, SaysWhyItCannotStartAndEndsWithOne)
{
    const launcher_refusal &c = GetParam();
    for (const char *path : c.removed)
        fs::remove_all(prefix / path);
    game_run run("", root.string(), (prefix / "bin/velkor").string());
    EXPECT_EQ(run.wait_for_exit(10), 1);
    EXPECT_NE(run.error_output().find(c.said), std::string::npos) << run.error_output();
}

INSTANTIATE_TEST_SUITE_P(EachRefusal, InstalledLauncher, ::testing::ValuesIn(LAUNCHER_REFUSALS),
                         [](const ::testing::TestParamInfo<launcher_refusal> &info) { return info.param.name; });

TEST_F(InstalledPrefix, SoftwareCentreEntryMatchesTheMenuEntry)
{
    fs::path installed = prefix / "share/metainfo/velkor.metainfo.xml";
    std::string metainfo = read_file(installed);
    ASSERT_FALSE(metainfo.empty()) << installed;
    EXPECT_EQ(metainfo, read_file(fs::path(VELKOR_SOURCE_DIR) / "packaging/velkor.metainfo.xml"));

    // Software centres find the menu entry from the component's id and its
    // launchable; both name the installed velkor.desktop.
    std::string id = xml_element(metainfo, "id");
    EXPECT_EQ(id, "velkor");
    EXPECT_EQ(installed.filename().string(), id + ".metainfo.xml");
    EXPECT_NE(metainfo.find("<component type=\"desktop-application\">"), std::string::npos);
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"), std::string::npos);
    std::string entry = read_file(prefix / "share/applications" / (id + ".desktop"));
    ASSERT_FALSE(entry.empty()) << "no menu entry " << id << ".desktop";
    EXPECT_EQ(xml_element(metainfo, "name"), desktop_value(entry, "Name"));
    EXPECT_EQ(xml_element(metainfo, "summary"), desktop_value(entry, "Comment"));
    std::string categories;
    for (size_t at = metainfo.find("<category>"); at != std::string::npos; at = metainfo.find("<category>", at + 1))
        categories += xml_element(metainfo.substr(at), "category") + ";";
    EXPECT_EQ(categories, desktop_value(entry, "Categories"));

    EXPECT_NE(xml_element(metainfo, "description").find("<p>"), std::string::npos);
    EXPECT_NE(metainfo.find("<content_rating type=\"oars-1.1\""), std::string::npos);
    // The newest release, the first listed, is this build's version.
    size_t release = metainfo.find("<release ");
    ASSERT_NE(release, std::string::npos);
    const std::string newest = "<release version=\"" VELKOR_VERSION "\"";
    EXPECT_EQ(metainfo.substr(release, newest.size()), newest);
}

// ---- what a distribution's tools say of the installed files ---------------------

// The check Debian's lintian makes on the manual: groff's warnings, the page
// itself thrown away; and the page as a terminal shows it.
static void expect_manual_renders(const fs::path &prefix)
{
    std::string page = quoted((prefix / "share/man/man6/velkor.6.gz").string());
    command_output warnings = run_command("MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " + page + " >/dev/null");
    EXPECT_EQ(warnings.status, 0);
    EXPECT_EQ(warnings.text, "");
    // Piped, man leaves out the bold and underline.
    command_output shown = run_command("MANWIDTH=80 man -l " + page + " | cat");
    EXPECT_NE(shown.text.find("swap cells until every node is joined to the generator"), std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("EXIT STATUS"), std::string::npos);
}

static void expect_valid_menu_entry(const fs::path &prefix)
{
    command_output check =
        run_command("desktop-file-validate " + quoted((prefix / "share/applications/velkor.desktop").string()));
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.text, "");
}

static void expect_hardened_game(const fs::path &prefix)
{
    if (!build_is_hardened())
        GTEST_SKIP() << "a " << build_type() << " build is not hardened";
    expect_hardened(prefix / "lib/velkor/velkor");
}

struct distribution_check {
    const char *name;
    const char *program;  // the tool, skipped where it is not installed
    const char *package;  // the Debian package that brings it
    void (*check)(const fs::path &prefix);
};

void PrintTo(const distribution_check &c, std::ostream *out)
{
    *out << c.name;
}

const distribution_check DISTRIBUTION_CHECKS[] = {
    {"ManualPageRendersWithoutWarnings", "man", "man-db", expect_manual_renders},
    {"MenuEntryPassesDesktopFileValidate", "desktop-file-validate", "desktop-file-utils", expect_valid_menu_entry},
    {"SoftwareCentreEntryPassesAppstreamcliValidate", "appstreamcli", "appstream",
     [](const fs::path &prefix) { expect_valid_metainfo(prefix / "share/metainfo/velkor.metainfo.xml"); }},
    {"GamePassesHardeningCheck", "hardening-check", "devscripts", expect_hardened_game},
};

// The tool is looked for before the prefix is laid out.
class InstalledFiles : public InstalledPrefix, public ::testing::WithParamInterface<distribution_check> {
protected:
    void SetUp() override
    {
        const distribution_check &c = GetParam();
        if (!have_program(c.program))
            GTEST_SKIP() << c.program << " (Debian " << c.package << ") is not installed";
        InstalledPrefix::SetUp();
    }
};

TEST_P(InstalledFiles, PassTheDistributionsCheck)
{
    GetParam().check(prefix);
}

INSTANTIATE_TEST_SUITE_P(EachTool, InstalledFiles, ::testing::ValuesIn(DISTRIBUTION_CHECKS),
                         [](const ::testing::TestParamInfo<distribution_check> &info) { return info.param.name; });

// ---- the icon --------------------------------------------------------------------

TEST(GameIcon, CommittedPicturesAreWhatTheArtProgramDraws)
{
    scratch_folder scratch("velkor-install");
    const fs::path root = scratch.path();
    fs::create_directory(root / "assets");
    command_output draw = run_command(quoted(VELKOR_DRAW_THEMES) + " " + quoted((root / "assets").string()) +
                                      " " + quoted((root / "icons").string()));
    ASSERT_EQ(draw.status, 0) << draw.text;
    for (int size : {48, 256}) {
        std::string name = "velkor-" + std::to_string(size) + ".png";
        std::string drawn = read_file(root / "icons" / name);
        EXPECT_EQ(png_size(drawn), std::make_pair(size, size)) << name;
        EXPECT_TRUE(drawn.size() > 25 && drawn[25] == 6) << name << ": not RGBA";
        EXPECT_TRUE(drawn == read_file(fs::path(VELKOR_SOURCE_DIR) / "packaging/icons" / name))
            << name << " differs from what draw_themes draws now: draw it again";
    }
}

// ---- the Debian package -----------------------------------------------------------

static std::string package_file_name()
{
    command_output arch = run_command("dpkg --print-architecture");
    std::string name = arch.text.substr(0, arch.text.find('\n'));
    return "velkor_" VELKOR_VERSION "_" + name + ".deb";
}

// One package test at a time on this machine, whatever build it comes from:
// cpack first brings the build folder up to date (two at once would build the
// same files side by side), and dpkg installs the one package system-wide.
class package_lock {
public:
    package_lock() : fd(open("/tmp/velkor-package-test.lock", O_CREAT | O_RDONLY, 0644))
    {
        locked = fd >= 0 && flock(fd, LOCK_EX) == 0;
    }
    ~package_lock()
    {
        if (fd >= 0)
            close(fd);
    }
    bool held() const { return locked; }

private:
    int fd;
    bool locked = false;
};

static command_output build_package(const fs::path &folder)
{
    return run_command(quoted(VELKOR_CPACK_COMMAND) + " -G DEB --config " +
                       quoted(std::string(VELKOR_BUILD_DIR) + "/CPackConfig.cmake") + " -B " + quoted(folder.string()));
}

// The package built into `folder`, one build at a time (see package_lock).
static ::testing::AssertionResult package_built_in(const fs::path &folder)
{
    package_lock lock;
    if (!lock.held())
        return ::testing::AssertionFailure() << "the package lock cannot be taken";
    command_output build = build_package(folder);
    if (build.status != 0)
        return ::testing::AssertionFailure() << build.text;
    return ::testing::AssertionSuccess();
}

// dpkg refuses to run while another package tool holds its lock: wait for it.
static command_output run_dpkg(const std::string &arguments)
{
    command_output result;
    for (int tries = 0; tries < 120; tries++) {
        result = run_command("dpkg " + arguments);
        if (result.status == 0 || result.text.find("lock") == std::string::npos)
            break;
        pause_ms(1000);
    }
    return result;
}

static bool package_installed()
{
    return run_command("dpkg-query -W -f='${Status}' velkor").text.find("install ok installed") != std::string::npos;
}

// Removes the package when the test ends, whichever way it ends.
struct package_removal {
    bool armed = false;
    ~package_removal()
    {
        if (armed && package_installed())
            run_dpkg("-r velkor");
    }
};

TEST(DebianPackage, InstallsStartsFromTmpAndIsRemoved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "installing a package with dpkg needs root";
    package_lock lock;
    ASSERT_TRUE(lock.held());
    if (package_installed())
        GTEST_SKIP() << "a velkor package is already installed on this machine; the test leaves it alone";

    scratch_folder scratch("velkor-install");
    const fs::path out = scratch.path();
    command_output build = build_package(out);
    ASSERT_EQ(build.status, 0) << build.text;
    fs::path deb = out / package_file_name();
    ASSERT_TRUE(fs::is_regular_file(deb)) << build.text;

    command_output fields = run_command("dpkg-deb -f " + quoted(deb.string()) + " Package Version Section Depends");
    EXPECT_TRUE(has_line(fields.text, "Package: velkor")) << fields.text;
    EXPECT_TRUE(has_line(fields.text, "Version: " VELKOR_VERSION)) << fields.text;
    EXPECT_TRUE(has_line(fields.text, "Section: games")) << fields.text;
    for (const char *needed : {"liballegro4.4 (", "x11-utils", "libc6 ("})
        EXPECT_NE(fields.text.find(needed), std::string::npos) << needed << " missing in\n" << fields.text;

    package_removal removal;
    removal.armed = true;
    command_output install = run_dpkg("-i " + quoted(deb.string()));
    ASSERT_EQ(install.status, 0) << install.text;
    ASSERT_TRUE(package_installed());
    command_output files = run_command("dpkg -L velkor");
    for (const char *path : {"/usr/bin/velkor", "/usr/games/velkor", "/usr/lib/velkor/velkor",
                             "/usr/share/velkor/cpu/generator.bmp", "/usr/share/velkor/dino/node.bmp",
                             "/usr/share/velkor/earth/background.bmp", "/usr/share/applications/velkor.desktop",
                             "/usr/share/metainfo/velkor.metainfo.xml",
                             "/usr/share/icons/hicolor/48x48/apps/velkor.png",
                             "/usr/share/icons/hicolor/256x256/apps/velkor.png", "/usr/share/man/man6/velkor.6.gz",
                             "/usr/share/doc/velkor/copyright", "/usr/share/doc/velkor/changelog.gz"}) {
        EXPECT_TRUE(has_line(files.text, path)) << path;
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    // The packaged game is stripped: no debugging sections.
    command_output sections = run_command("readelf -S /usr/lib/velkor/velkor");
    EXPECT_EQ(sections.text.find(".debug_info"), std::string::npos);

    play_and_quit("/usr/bin/velkor", "/tmp", "/usr/lib/velkor/velkor", "/usr/share/velkor");

    command_output remove = run_dpkg("-r velkor");
    EXPECT_EQ(remove.status, 0) << remove.text;
    EXPECT_FALSE(package_installed());
    for (const char *path : {"/usr/bin/velkor", "/usr/lib/velkor", "/usr/share/velkor", "/usr/share/man/man6/velkor.6.gz"})
        EXPECT_FALSE(fs::exists(path)) << path;
}

TEST(DebianPackage, PackagedGamePassesHardeningCheckAndItsMetainfoValidates)
{
    if (!have_program("hardening-check") || !have_program("appstreamcli"))
        GTEST_SKIP() << "hardening-check (Debian devscripts) or appstreamcli (Debian appstream) is not installed";
    scratch_folder scratch("velkor-install");
    const fs::path out = scratch.path();
    ASSERT_TRUE(package_built_in(out));
    // The package's files as dpkg would lay them out, without installing it.
    fs::path unpacked = out / "unpacked";
    command_output unpack = run_command("dpkg-deb -x " + quoted((out / package_file_name()).string()) + " " +
                                        quoted(unpacked.string()));
    ASSERT_EQ(unpack.status, 0) << unpack.text;
    expect_valid_metainfo(unpacked / "usr/share/metainfo/velkor.metainfo.xml");
    if (!build_is_hardened())
        GTEST_SKIP() << "a " << build_type() << " build is not hardened";
    expect_hardened(unpacked / "usr/lib/velkor/velkor");
}

TEST(DebianPackage, LintianFindsNoErrorAndOnlyTheExplainedWarning)
{
    if (!have_program("lintian"))
        GTEST_SKIP() << "lintian is not installed";
    scratch_folder scratch("velkor-install");
    const fs::path out = scratch.path();
    ASSERT_TRUE(package_built_in(out));
    command_output report =
        run_command("lintian --display-info " + quoted((out / package_file_name()).string()));
    std::istringstream lines(report.text);
    std::string line;
    int errors = 0;
    std::vector<std::string> warnings, notes_on_hardening_or_appstream;
    while (std::getline(lines, line)) {
        errors += line.rfind("E: ", 0) == 0;
        if (line.rfind("W: ", 0) == 0)
            warnings.push_back(line);
        if (line.find(": hardening-") != std::string::npos || line.find(": appstream-") != std::string::npos)
            notes_on_hardening_or_appstream.push_back(line);
    }
    EXPECT_EQ(errors, 0) << report.text;
    // Not even an informational note on the hardening or the metainfo.
    EXPECT_EQ(notes_on_hardening_or_appstream, std::vector<std::string>{}) << report.text;
    // The launcher stays in /usr/bin, on every PATH, with a link in
    // /usr/games; docs/packaging.md says why.
    EXPECT_EQ(warnings, std::vector<std::string>{"W: velkor: package-section-games-but-has-usr-bin"}) << report.text;
}
