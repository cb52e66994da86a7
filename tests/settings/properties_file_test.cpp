/*
 * Writes small properties files to a directory of the test's own and loads them with
 * LoadPropertiesFile into the fixture's params_ and scan_. Tests call write and then loadError,
 * which turns a thrown Error into its message, so success and failure can both be compared as
 * text. The two targets keep their values between loads within a test.
 */
#include "settings/properties_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/error.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

class PropertiesFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id plus test name keeps parallel runs apart; the remove_all that follows clears
        // what an earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() / ("qs_props_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The name is fixed, so a second call in the same test replaces the first file.
    fs::path write(const std::string& bytes) {
        fs::path f = dir_ / "session.properties";
        std::ofstream(f, std::ios::binary) << bytes;
        return f;
    }

    // The message of the qs::Error the load throws, "" when it succeeds.
    std::string loadError(const fs::path& f) {
        try {
            LoadPropertiesFile(f, params_, scan_);
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    }

    fs::path dir_;
    SessionParams params_;
    ScanSettings scan_;
};

TEST_F(PropertiesFileTest, LoadsAssignmentsInFileOrder) {
    fs::path f = write(
        "\xEF\xBB\xBF# session of the demo\r\n"
        "URL=http://127.0.0.1:8080/app\r\n"
        "\r\n"
        "  mode = nscan\r\n"
        "   # indented comment\n"
        "username=王小明\n"
        "data= secret with spaces \r\n"
        "rewrite=X-A: 1=2\n"
        "imgdpi=200\n"
        "scancolor=1\n"
        "language=ZH-TW\n"
        "\t\n"
        "mode=escan");  // no final line break
    ASSERT_EQ(loadError(f), "");
    EXPECT_EQ(params_.FUrl, "http://127.0.0.1:8080/app");
    EXPECT_EQ(params_.FMode, "ESCAN");  // the later line wins
    EXPECT_EQ(params_.FUserName, "王小明");
    // Spaces in a value are kept on both sides, but the carriage return of the line end is not
    // part of it.
    EXPECT_EQ(params_.FData, " secret with spaces ");
    // The first "=" splits the line; later ones belong to the value.
    EXPECT_EQ(params_.FReWrite, "X-A: 1=2");
    EXPECT_EQ(params_.FImgDPI, 200);
    EXPECT_EQ(scan_.DPI, 200);
    // scancolor=1 is stored as image type 2, a translation made while assigning.
    EXPECT_EQ(scan_.ImageType, 2);
    EXPECT_EQ(params_.FLanguage, "zh_tw");
}

TEST_F(PropertiesFileTest, BadLinesNameFileAndLineAndAssignNothing) {
    struct Case {
        const char* text;
        const char* message;  // after "<file>:"
    };
    // Blank lines count: in the second case the bad line is the third because an empty one
    // precedes it.
    const Case cases[] = {
        {"url=a\nmode nscan\n", "2: expected name=value, found \"mode nscan\""},
        {"url=a\r\n\r\ncolour=2\r\n", "3: unknown property \"colour\""},
        {"url=a\nimgdpi=300dpi\n", "2: imgdpi: '300dpi' is not a valid integer value"},
        {"url=a\n=b\n", "2: a property name is missing before \"=\""},
    };
    for (const Case& c : cases) {
        // Clears what an earlier case may have assigned, so the FUrl check below speaks for this
        // file alone.
        params_ = SessionParams();
        fs::path f = write(c.text);
        EXPECT_EQ(loadError(f), f.string() + ":" + c.message);
        EXPECT_EQ(params_.FUrl, "") << "a bad file must not assign its good lines";
    }
}

TEST_F(PropertiesFileTest, UnreadableOrNonUtf8FileIsAClearError) {
    EXPECT_NE(loadError(dir_ / "missing.properties").find("cannot read properties file"), std::string::npos);
    fs::path f = write("username=\xA4\xA4\xA4\xE5\n");  // CP950 bytes, not UTF-8
    EXPECT_NE(loadError(f).find("is not valid UTF-8"), std::string::npos);
    EXPECT_EQ(params_.FUserName, "");
}

}  // namespace
}  // namespace qs
