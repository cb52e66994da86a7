// qorvascan-tool tree: the tree of a store on disk, with the reference
// tables of a data folder in the case service's layout and the session from
// a properties file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "integration/support/process.h"
#include "store/case_files.h"

namespace {

namespace fs = std::filesystem;
// The tests run the tool as a separate program, so they see nothing but its exit status and
// output. QS_BIN_DIR is wrapped in std::string so that + can join it to the file name.
const std::string kTool = std::string(QS_BIN_DIR) + "/qorvascan-tool";

// Binary mode keeps the \r\n and the byte order mark in the tables exactly as given. The temporary
// stream closes at the end of its statement, so the file is complete when this returns.
void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The output holds the printed tree on success and the error text on failure, so both are checked
// through the same field.
struct ToolRun {
    int status;
    std::string output;
};

// Takes the arguments by value, because the program path and the subcommand are inserted in front
// of the caller's own.
ToolRun Tree(std::vector<std::string> args) {
    args.insert(args.begin(), {kTool, "tree"});
    ToolRun run{};
    run.status = qs::testing::RunProgram(args, run.output);
    return run;
}

class TreeTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tables of two work types; only W1's rows count.
        WriteText(data / "tables" / "1.txt",
                  "WORK_NO,DOC_NO,DOC_U_DESC,DOC_TYPE,DOC_VERSION,FORM_PAGES,START_DATE,STOP_DATE,IS_DOC_DIV,"
                  "IS_IN_WH\n"
                  "W1!@!APPL0001!@!申請書!@!1!@!00001!@!2!@!!@!!@!N!@!N\n"
                  "W2!@!APPL0001!@!別的申請書!@!1!@!00001!@!2!@!!@!!@!N!@!N\n"
                  "W1!@!VAULT001!@!庫存文件!@!1!@!00001!@!1!@!!@!!@!N!@!Y\n");
        // The form table has a byte order mark and \r\n line ends while the document table has
        // neither, so the two files cover both shapes. In both, the header is split by commas but
        // the rows by !@!.
        const std::string formHeader =
            "T1.WORK_NO,T1.FORM_ID,T1.DOC_NO,T1.DOC_VERSION,T1.FORM_NAME,T1.FORM_DESC,T1.DIVISION,T1.ANCHOR,"
            "T1.MAX_PAGE,T1.FORM_HEIGHT,T1.FORM_WIDTH,T1.IS_PRINT,T2.DOC_TYPE\r\n";
        WriteText(
            data / "tables" / "3.txt",
            "\xEF\xBB\xBF" + formHeader +
                "W1!@!APPL00010100001!@!APPL0001!@!00001!@!A1!@!申請書第1頁!@!!@!0!@!1!@!!@!!@!Y!@!1\r\n"
                "W1!@!APPL00010200001!@!APPL0001!@!00001!@!A2!@!申請書第2頁!@!!@!0!@!1!@!!@!!@!Y!@!1\r\n"
                "W2!@!APPL00010300001!@!APPL0001!@!00001!@!A3!@!別的第3頁!@!!@!0!@!1!@!!@!!@!Y!@!1\r\n"
                "W1!@!VAULT0010100001!@!VAULT001!@!00001!@!V1!@!庫存!@!!@!0!@!1!@!!@!!@!Y!@!1\r\n");

        fs::create_directories(work / "A1");
        qs::WriteCaseList(work, {"A1"});
        qs::WriteCaseDocList(work / "A1", {{"APPL0001", 2}, {"VAULT001", 1}});
        // The pages are stored against the order of the form table: form ...0200001 comes first as
        // 001 and ...0100001 second as 002. Building the tree must swap and renumber them.
        Pages(work / "A1" / "APPL0001", {"001_APPL00010200001.tif", "002_APPL00010100001.tif"});
        Pages(work / "A1" / "VAULT001", {"001_VAULT0010100001.tif"});
        // S_Attach is missing from the document list on purpose, yet the tree still shows it as
        // 未歸類 with one copy.
        Pages(work / "A1" / "S_Attach", {"001.tif"});
    }
    void Pages(const fs::path& folder, const std::vector<std::string>& names) {
        fs::create_directories(folder);
        // Each page file holds its own name as text, which is enough because the tree is built
        // without a readable image.
        for (const auto& n : names) WriteText(folder / n, n);
        qs::WritePageList(folder, names);
    }
    void Props(const std::string& text) { WriteText(props, text); }
    std::vector<std::string> Args() {
        // One option uses the --name=value form and the others a separate value, so each run
        // parses both.
        return {"--workdir", work.string(), "--data=" + data.string(), "--props", props.string()};
    }

    // The other paths are built from tmp, so it must stay declared before them.
    qs::testing::TempDir tmp{"qs-tree-tool"};
    fs::path work = tmp.path() / "work";
    fs::path data = tmp.path() / "data";
    fs::path props = tmp.path() / "session.properties";
};

TEST_F(TreeTool, PrintsTheTreeAndRegroupsThePagesOnDisk) {
    Props("work_no=W1\nmode=NSCAN\nmodename=新案件\nis_in_wh=N\n");
    const ToolRun run = Tree(Args());
    ASSERT_EQ(run.status, 0) << run.output;
    // The total of 3 is two APPL0001 pages plus one S_Attach page. The 2份 comes from the document
    // list, not from the pages. VAULT001 is left out because its row has IS_IN_WH set to Y.
    EXPECT_EQ(run.output,
              "新案件-共1筆共3頁 #0\n"
              "  A1-3頁 #1\n"
              "    申請書{APPL0001}-2份 #2\n"
              "      申請書第1頁{APPL00010100001}-1頁 #4\n"
              "      申請書第2頁{APPL00010200001}-1頁 #4\n"
              "    未歸類{S_Attach}-1份 #2\n"
              "      未歸類{}-1頁 #4\n");
    // The run changes the store as well as printing it: the page list now follows the form order
    // with new numbers.
    EXPECT_EQ(qs::ReadPageList(work / "A1" / "APPL0001"),
              (std::vector<std::string>{"001_APPL00010100001.tif", "002_APPL00010200001.tif"}));

    // A warehouse session sees the other documents.
    Props("work_no=W1\nmodename=入庫\nis_in_wh=Y\n");
    EXPECT_EQ(Tree(Args()).output,
              "入庫-共1筆共1頁 #0\n"
              "  A1-1頁 #1\n"
              "    庫存文件{VAULT001}-1份 #2\n"
              "      庫存{VAULT0010100001}-1頁 #4\n");
}

TEST_F(TreeTool, ExitStatusTellsBadInputFromBadUsage) {
    Props("work_no=W1\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 means the arguments themselves are wrong or incomplete. Status 1 means they parsed,
    // but a folder or file they name cannot be used.
    const Case cases[] = {
        {{}, 2, "expected --workdir"},
        {{"--workdir", work.string(), "--data", data.string()}, 2, "expected --props"},
        {{"--workdir"}, 2, "--workdir needs a value"},
        {{"--colour", "x"}, 2, "unknown argument \"--colour\""},
        {{"--workdir", (tmp.path() / "none").string(), "--data", data.string(), "--props", props.string()},
         1,
         "is not a folder"},
        {{"--workdir", work.string(), "--data", data.string(), "--props", (tmp.path() / "none").string()},
         1,
         "none"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Tree(c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    // A damaged copies file stops the build with its reason.
    WriteText(work / "A1" / "CaseDocNo_Copies.dat", "two\r\n1\r\n");
    // The first line holds the word two where a number of copies belongs, as in the 2 that SetUp
    // stored for APPL0001.
    const ToolRun run = Tree(Args());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("CaseDocNo_Copies.dat"), std::string::npos) << run.output;
}

}  // namespace
