// The fault harness: real work in a child process, killed with SIGKILL at a
// random moment, then the store is opened by the start-up and checked.
//
//   fault_harness [--runs N] [--random-start S] [--pages P] [--only KIND] [--keep DIR] [--verbose]
//
// Kinds of work, taken in turn:
//   scan     a new scan of P pages (default 200) from the folder source
//            through `qorvascan-tool run ... newscan`, against the reference
//            case service with the demo work type; the kill lands anywhere
//            from the first stored page to the end (the tree rebuild with
//            its regrouping included);
//   reorder  a folder of P pages reordered and regrouped again and again
//            (journalled rename batches), killed in the middle;
//   upload   a submission of five passing cases (`run --yes upload`): check,
//            package, delivery to the service, removal of each delivered
//            case, killed anywhere;
//   escan    a supplement session on a delivered case (`run --yes newscan`
//            in ESCAN): the case's download, a supplement scan of up to 36
//            pages into it and the session's end (which moves the case, not
//            delivered, to the recovery folder and deletes the store), killed
//            anywhere from the downloaded case's arrival to the end. The
//            start-up that follows keeps what the kill left. Every page the
//            supplement stored before the kill must be in the recovery
//            folder.
//   delete   the operator's deletes through the runner (`delete` on case,
//            document and form nodes, `delete-pages` on picked thumbnails)
//            over eight cases, killed anywhere after the start-up: every
//            page that no delete aimed at must stay listed with its file,
//            a page a delete aimed at is either listed with its file or gone.
//
// After each kill: `qorvascan-tool doctor` on the store as the kill left it
// (damage counted: listed missing pages, unreadable lists), then the
// start-up (`qorvascan-tool run --yes tree`, which checks and repairs the
// store and builds the tree), then `doctor` again, which must find nothing.
// Every page the source delivered before the kill must be listed exactly
// once, or have been dropped as blank (the run without a kill tells which).
// A submitted case must be delivered (the service holds it) or kept, and
// never both.
//
// Prints one line per run and the figures; exit status 1 when a store was
// damaged, a page lost, a case lost, or a case both delivered and kept (a
// kill after the service stored the upload and before its answer was read
// leaves the upload's record, and the start-up asks the service about it).
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "imaging/generator/page_generator.h"
#include "imaging/image_file.h"
#include "integration/support/case_service.h"
#include "integration/support/files.h"
#include "integration/support/process.h"
#include "store/case_files.h"
#include "store/case_recovery.h"
#include "store/page_name.h"
#include "store/page_renamer.h"
#include "support/command_line.h"
#include "support/list_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qs::testing::ChildProcess;

const std::string kTool = qs::testing::BinDir() + "/qorvascan-tool";

std::string hashOf(const std::string& bytes) {
    return std::to_string(std::hash<std::string>{}(bytes)) + ":" + std::to_string(bytes.size());
}

std::string pixelHash(const qs::PageImage& page) {
    const auto& d = page.data();
    return hashOf(std::string(reinterpret_cast<const char*>(d.data()), d.size()) + "/" +
                  std::to_string(page.width()) + "x" + std::to_string(page.height()));
}

// ---- the store as the lists describe it ----

struct ListedPage {
    fs::path file;
    bool present = false;
};

std::vector<ListedPage> listedPages(const fs::path& workDir) {
    std::vector<ListedPage> out;
    for (const std::string& caseId : qs::ReadCaseList(workDir)) {
        const fs::path caseDir = workDir / caseId;
        std::vector<std::string> folders;
        try {
            for (const qs::CaseDocEntry& e : qs::ReadCaseDocList(caseDir)) folders.push_back(e.folder);
        } catch (const std::exception&) {
        }
        folders.push_back("S_Attach");
        for (const std::string& folder : folders)
            for (const std::string& page : qs::ReadPageList(caseDir / folder)) {
                std::error_code ec;
                out.push_back({caseDir / folder / page, fs::is_regular_file(caseDir / folder / page, ec)});
            }
    }
    return out;
}

// ---- running the tool ----

struct Env {
    fs::path root;
    fs::path xdg;
    fs::path props;
    fs::path workDir;
    std::vector<std::string> env() const { return {"XDG_DATA_HOME=" + xdg.string()}; }
};

int runTool(const Env& e, std::vector<std::string> args, std::string& out) {
    std::vector<std::string> argv{"/usr/bin/env", "XDG_DATA_HOME=" + e.xdg.string(), kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return qs::testing::RunProgram(argv, out);
}

struct Check {
    int damageBefore = 0;   // damage the kill left, before the start-up
    int leftAfter = 0;      // findings after the start-up and its repair
    int extraRepaired = 0;  // unlisted pages the repair listed
    int uploadRecords = 0;  // records of uploads whose answer the kill cut off
    std::string findings;   // the doctor's lines before the start-up
    bool startupOk = true;
};

int field(const std::string& text, const std::string& name) {
    const size_t at = text.rfind(name + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size() + 1);
}

Check checkStore(const Env& e) {
    Check c;
    std::string out;
    if (!fs::exists(e.workDir)) return c;
    runTool(e, {"doctor", e.workDir.string()}, out);
    c.damageBefore = std::max(0, field(out, "damage"));
    c.findings = out;
    for (size_t at = 0; (at = out.find("unlisted page file:", at)) != std::string::npos; ++at)
        ++c.extraRepaired;
    for (size_t at = 0; (at = out.find("upload without its answer:", at)) != std::string::npos; ++at)
        ++c.uploadRecords;
    std::string startup;
    c.startupOk = runTool(e, {"run", "--props", e.props.string(), "--yes", "tree"}, startup) == 0;
    if (!c.startupOk) c.findings += startup;
    // A start-up that empties its store (escan) may leave none to examine.
    out.clear();
    if (fs::exists(e.workDir)) runTool(e, {"doctor", e.workDir.string()}, out);
    c.leftAfter = std::max(0, field(out, "findings"));
    if (c.leftAfter > 0) c.findings += "after the start-up:\n" + out;
    return c;
}

// ---- the scan ----

struct SourcePage {
    std::string hash;
    bool stored = false;  // stored by a run without a kill
};

std::vector<SourcePage> makeBatch(const fs::path& dir, int pages) {
    fs::create_directories(dir);
    struct Sheet {
        const char* formId;
        bool blank = false;
    };
    // One case of twelve sheets: a divider with its number, an application
    // of two pages, two identity-card copies (a divided document), a page
    // without a barcode, a blank back side, a contract and a credit report.
    const Sheet kCase[] = {
        {"DVDR00010100001"}, {"LNAP00010100002"}, {"LNAP00010200002"}, {"IDCP00010100001"},
        {"IDCP00010200001"}, {"IDCP00010100001"}, {"IDCP00010200001"}, {""},
        {"", true},          {"CONT00010100001"}, {"LNAP00010100002"}, {"CRDT00010100001"}};
    const int perCase = static_cast<int>(std::size(kCase));
    std::vector<SourcePage> out;
    for (int i = 0; i < pages; ++i) {
        const Sheet& s = kCase[i % perCase];
        qs::PageImage page;
        if (s.blank) {
            page = qs::PageImage(1240, 1750, qs::PixelFormat::Bw1, 300, 300);
            std::fill(page.data().begin(), page.data().end(), std::uint8_t{0xFF});
        } else {
            qs::FormPageOptions o;
            o.widthCm = 10.5;
            o.heightCm = 14.8;
            o.formId = s.formId;
            char caseNo[32];
            std::snprintf(caseNo, sizeof caseNo, "DEMO%012d", 100 + i / perCase);
            if (i % perCase == 0) o.caseNo = caseNo;
            o.text = i % perCase != 0;
            o.anchors = qs::FormAnchors::None;
            o.variant = static_cast<std::uint32_t>(i + 1);
            page = qs::MakeFormPage(o);
        }
        char name[32];
        std::snprintf(name, sizeof name, "page%04d.tif", i + 1);
        qs::saveImage(dir / name, page);
        out.push_back({pixelHash(page)});
    }
    return out;
}

// Pages listed exactly once; pages lost: those the run without a kill
// stores, up to the last one this store holds, that it does not hold.
struct PageCount {
    int listed = 0, lost = 0, duplicated = 0, missing = 0;
};

PageCount countScanPages(const fs::path& workDir, const std::vector<SourcePage>& source) {
    PageCount c;
    std::map<std::string, int> seen;
    for (const ListedPage& p : listedPages(workDir)) {
        if (!p.present) {
            ++c.missing;
            continue;
        }
        ++c.listed;
        try {
            ++seen[pixelHash(qs::loadImage(p.file))];
        } catch (const std::exception&) {
            ++c.missing;  // a listed file that cannot be read is as bad as none
        }
    }
    int last = -1;
    for (size_t i = 0; i < source.size(); ++i)
        if (seen.count(source[i].hash)) last = static_cast<int>(i);
    for (int i = 0; i <= last; ++i)
        if (source[i].stored && !seen.count(source[i].hash)) ++c.lost;
    for (const auto& [hash, n] : seen)
        if (n > 1) c.duplicated += n - 1;
    return c;
}

// ---- the reorder ----

// The child: reorders and regroups the folder until it is killed.
int reorderChild(const fs::path& folder) {
    for (unsigned round = 0;; ++round) {
        qs::RecoverPageRenames(folder);
        std::vector<std::string> list = qs::ReadPageList(folder);
        std::vector<std::string> order = list;
        if (round % 2 == 0) {
            std::reverse(order.begin(), order.end());
        } else {
            std::stable_sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
                return qs::FormIDOfPage(a) < qs::FormIDOfPage(b);
            });
            std::rotate(order.begin(), order.begin() + static_cast<long>(order.size() / 3), order.end());
        }
        std::vector<qs::PageMove> moves;
        for (size_t i = 0; i < order.size(); ++i) {
            char n[24];
            std::snprintf(n, sizeof n, "%03zu", i + 1);
            moves.push_back({order[i], n + qs::PageNameSuffix(order[i])});
        }
        qs::RenameOutcome r = qs::RenameListedPages(folder, list, moves);
        if (!r.ok) {
            std::cerr << "reorder refused: " << r.error << "\n";
            return 1;
        }
    }
}

std::set<std::string> makeReorderStore(const Env& e, int pages) {
    const std::string caseId = "DEMO000000000900";
    const fs::path caseDir = e.workDir / caseId;
    const fs::path folder = caseDir / "LNAP0001";
    fs::create_directories(folder);
    std::set<std::string> contents;
    std::vector<std::string> list;
    for (int i = 0; i < pages; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "%03d_LNAP00010%d00002.tif", i + 1, i % 2 + 1);
        const std::string bytes = "page " + std::to_string(i) + " " + std::string(200, 'x');
        std::ofstream(folder / name, std::ios::binary) << bytes;
        contents.insert(hashOf(bytes));
        list.push_back(name);
    }
    qs::WritePageList(folder, list);
    qs::WriteCaseDocList(caseDir, {{"LNAP0001", 1}});
    qs::WriteCaseList(e.workDir, {caseId});
    return contents;
}

PageCount countReorderPages(const fs::path& workDir, const std::set<std::string>& contents) {
    PageCount c;
    std::map<std::string, int> seen;
    for (const ListedPage& p : listedPages(workDir)) {
        if (!p.present) {
            ++c.missing;
            continue;
        }
        ++c.listed;
        ++seen[hashOf(qs::testing::ReadAll(p.file))];
    }
    for (const std::string& h : contents)
        if (!seen.count(h)) ++c.lost;
    for (const auto& [hash, n] : seen)
        if (n > 1) c.duplicated += n - 1;
    return c;
}

// ---- the upload ----

constexpr int kUploadCases = 5;

std::string uploadCaseId(int run, int k) {
    char id[16];
    std::snprintf(id, sizeof id, "H%03d%02d", run, k);
    return id;
}

// Cases as a scan leaves them, each passing the demo's checks.
void makeUploadStore(const Env& e, int run) {
    std::vector<std::string> cases;
    for (int k = 1; k <= kUploadCases; ++k) {
        const std::string caseId = uploadCaseId(run, k);
        const fs::path folder = e.workDir / caseId / "INCM0001";
        fs::create_directories(folder);
        qs::PageImage page(160, 120, qs::PixelFormat::Bw1, 200, 200);
        page.data()[static_cast<size_t>(k)] = 0;  // pages differ
        qs::saveImage(folder / "001_INCM00010100001.tif", page);
        qs::WritePageList(folder, {"001_INCM00010100001.tif"});
        qs::WriteCaseDocList(e.workDir / caseId, {{"INCM0001", 1}});
        qs::writeList(e.workDir / caseId / "Context.dat", {});
        cases.push_back(caseId);
    }
    qs::WriteCaseList(e.workDir, cases);
}

struct CaseCount {
    int delivered = 0, kept = 0, both = 0, lost = 0;
};

CaseCount countUploadCases(const Env& e, const fs::path& dataDir, int run) {
    CaseCount c;
    const std::vector<std::string> list = qs::ReadCaseList(e.workDir);
    for (int k = 1; k <= kUploadCases; ++k) {
        const std::string caseId = uploadCaseId(run, k);
        std::error_code ec;
        const bool delivered = fs::exists(dataDir / "received" / caseId / "upload-001" / "case.zip", ec);
        const bool kept =
            fs::exists(e.workDir / caseId, ec) || std::find(list.begin(), list.end(), caseId) != list.end();
        c.delivered += delivered;
        c.kept += kept;
        c.both += delivered && kept;
        c.lost += !delivered && !kept;
    }
    return c;
}

// ---- the supplement session ----

fs::path recoveryOf(const Env& e) {
    return e.xdg / "ZEL/VT_QORVA" / qs::kRecoveryFolder;
}

// The page images below the recovery folder's entries (the download folder
// and the upload copy left out), by pixels; `unlisted` counts those no list
// of their folder names (a kill between a page's file and its list line).
std::map<std::string, int> recoveredPages(const Env& e, int& unlisted) {
    std::map<std::string, int> seen;
    unlisted = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(recoveryOf(e), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name == "Download" || name == "upload")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || it->path().extension() != ".tif") continue;
        try {
            ++seen[pixelHash(qs::loadImage(it->path()))];
        } catch (const std::exception&) {
            continue;  // half a page file: the kill came while it was written
        }
        const std::vector<std::string> list = qs::ReadPageList(it->path().parent_path());
        if (std::find(list.begin(), list.end(), name) == list.end()) ++unlisted;
    }
    return seen;
}

// Supplement pages stored by the run without a kill, in source order, that
// the recovery folder lacks, up to the last one it holds.
PageCount countRecoveredPages(const Env& e, const std::vector<SourcePage>& source, int& unlisted) {
    PageCount c;
    const std::map<std::string, int> seen = recoveredPages(e, unlisted);
    int last = -1;
    for (size_t i = 0; i < source.size(); ++i)
        if (seen.count(source[i].hash)) last = static_cast<int>(i);
    for (int i = 0; i <= last; ++i)
        if (source[i].stored && !seen.count(source[i].hash)) ++c.lost;
    for (const auto& [hash, n] : seen) {
        c.listed += n;
        if (n > 1) c.duplicated += n - 1;
    }
    return c;
}

// ---- the deletes ----

constexpr int kDeleteCases = 8;

struct DeleteStore {
    std::set<std::string> kept;    // pages no delete aims at (content hashes)
    std::set<std::string> doomed;  // pages a delete aims at
    std::vector<std::string> commands;
};

std::string deleteCaseId(int k) {
    char id[24];
    std::snprintf(id, sizeof id, "DEMO%012d", 500 + k);
    return id;
}

// Eight cases of an income document (four pages), a loan application of two
// forms (four pages) and an attachment folder (two pages); the deletes take
// in turn a whole case, the income document, one form of the application
// and the first two pages of the income document.
DeleteStore makeDeleteStore(const Env& e) {
    DeleteStore d;
    std::vector<std::string> cases;
    int n = 0;
    auto page = [&](const fs::path& folder, const std::string& name, bool doomed) {
        qs::PageImage img(160, 120, qs::PixelFormat::Bw1, 200, 200);
        std::fill(img.data().begin(), img.data().end(), std::uint8_t{0xFF});
        ++n;
        for (int b = 0; b < 16; ++b)
            if (n & (1 << b)) img.data()[static_cast<size_t>(b * 3)] = 0;  // pages differ
        qs::saveImage(folder / name, img);
        (doomed ? d.doomed : d.kept).insert(hashOf(qs::testing::ReadAll(folder / name)));
    };
    for (int k = 1; k <= kDeleteCases; ++k) {
        const std::string caseId = deleteCaseId(k);
        const fs::path caseDir = e.workDir / caseId;
        const int action = (k - 1) % 4;  // 0 case, 1 document, 2 form, 3 pages
        const fs::path incm = caseDir / "INCM0001", lnap = caseDir / "LNAP0001", att = caseDir / "S_Attach";
        for (const fs::path& f : {incm, lnap, att}) fs::create_directories(f);
        std::vector<std::string> incmList, lnapList, attList;
        for (int i = 1; i <= 4; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "%03d_INCM00010100001.tif", i);
            page(incm, name, action == 0 || action == 1 || (action == 3 && i <= 2));
            incmList.push_back(name);
        }
        for (int i = 1; i <= 4; ++i) {
            char name[40];
            const bool first = i <= 2;
            std::snprintf(name, sizeof name, "%03d_LNAP0001%s00002.tif", i, first ? "01" : "02");
            page(lnap, name, action == 0 || (action == 2 && first));
            lnapList.push_back(name);
        }
        for (int i = 1; i <= 2; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%03d.tif", i);
            page(att, name, action == 0);
            attList.push_back(name);
        }
        qs::WritePageList(incm, incmList);
        qs::WritePageList(lnap, lnapList);
        qs::WritePageList(att, attList);
        qs::WriteCaseDocList(caseDir, {{"INCM0001", 1}, {"LNAP0001", 1}});
        qs::writeList(caseDir / "Context.dat", {});
        cases.push_back(caseId);
        switch (action) {
            case 0:
                d.commands.insert(d.commands.end(), {"select", caseId, "delete"});
                break;
            case 1:
                d.commands.insert(d.commands.end(), {"select", caseId + "/INCM0001", "delete"});
                break;
            case 2:
                d.commands.insert(d.commands.end(),
                                  {"select", caseId + "/LNAP0001/LNAP00010100002", "delete"});
                break;
            default:
                d.commands.insert(d.commands.end(),
                                  {"select", caseId + "/INCM0001", "pick", "1,2", "delete-pages"});
                break;
        }
    }
    qs::WriteCaseList(e.workDir, cases);
    return d;
}

PageCount countDeletePages(const fs::path& workDir, const DeleteStore& d) {
    PageCount c;
    std::map<std::string, int> seen;
    for (const ListedPage& p : listedPages(workDir)) {
        if (!p.present) {
            ++c.missing;
            continue;
        }
        ++c.listed;
        ++seen[hashOf(qs::testing::ReadAll(p.file))];
    }
    for (const std::string& h : d.kept)
        if (!seen.count(h)) ++c.lost;
    for (const auto& [hash, n] : seen)
        if (n > 1) c.duplicated += n - 1;
    return c;
}

// ---- one run ----

// Waits until `ready` holds (or the child ends), then kills the child after
// `delay`. True when the kill came before the child ended by itself.
bool killAfter(ChildProcess& child, const std::function<bool()>& ready, std::chrono::milliseconds delay) {
    const auto limit = Clock::now() + std::chrono::minutes(5);
    while (child.running() && !ready() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto at = Clock::now() + delay;
    while (child.running() && Clock::now() < at) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!child.running()) return false;
    ::kill(child.pid(), SIGKILL);
    child.stop();  // reaps it
    return true;
}

// The case the escan runs open: delivered by the upload run without a kill.
const std::string kEscanCase = "H00001";

Env freshEnv(const fs::path& root, const std::string& url, int run, bool escan = false) {
    Env e;
    e.root = root / ("run" + std::to_string(run));
    fs::remove_all(e.root);
    e.xdg = e.root / "xdg";
    e.props = e.root / "demo.props";
    e.workDir = e.xdg / "ZEL/VT_QORVA/C/QORVAScan/Scantemp/DEMO/U01" / (escan ? "ESCAN" : "NSCAN");
    fs::create_directories(e.xdg);
    if (escan)
        std::ofstream(e.props) << "url=" << url
                               << "\nmode=ESCAN\nmodename=補件掃描\nwork_no=DEMO\nuserunit=U01\n"
                               << "WH_CATEGORY=N\ncaseid=" << kEscanCase << "\n";
    else
        std::ofstream(e.props) << "url=" << url
                               << "\nmode=NSCAN\nmodename=新案件\nwork_no=DEMO\nuserunit=U01\n";
    // Pages are told apart by their pixels: the scan stores them as the
    // source delivers them (no deskew, border cleaning or inversion).
    fs::create_directories(e.workDir.parent_path());
    std::ofstream(e.workDir.parent_path() / "FBScan.ini")
        << "[DeviceDelete]\r\nMode=1\r\nSize_New=3072\r\n[Scanner]\r\nReverse=0\r\nBoardClear=0\r\n"
           "ScanRotate=0\r\nScanDeskew=0\r\nScanImgShowMode=2\r\n";
    return e;
}

std::string selfPath() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10, pages = 200;
    unsigned start = static_cast<unsigned>(std::random_device{}());
    fs::path keep;
    std::string only;  // one kind of work instead of all in turn
    bool verbose = false;
    // The child of a reorder run: its only argument is the folder.
    if (argc >= 2 && std::string(argv[1]) == "--child-reorder") return reorderChild(argc > 2 ? argv[2] : "");
    try {
        qs::CommandLine(qs::CommandLine::OptionForm::Every)
            .value({"--runs"}, [&](const std::string& v) { runs = std::atoi(v.c_str()); })
            .value({"--pages"}, [&](const std::string& v) { pages = std::atoi(v.c_str()); })
            .value({"--random-start"},
                   [&](const std::string& v) {
                       start = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
                   })
            .value({"--keep"}, [&](const std::string& v) { keep = v; })
            .value({"--only"}, [&](const std::string& v) { only = v; })
            .flag({"--verbose"}, verbose)
            .parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const qs::UsageError&) {
        std::cerr << "usage: fault_harness [--runs N] [--random-start S] [--pages P] [--only "
                     "scan|upload|reorder|escan|delete]"
                     " [--keep DIR] [--verbose]\n";
        return 2;
    }
    if (runs < 1 || pages < 1 ||
        !(only.empty() || only == "scan" || only == "upload" || only == "reorder" || only == "escan" ||
          only == "delete"))
        return 2;
    std::mt19937 rng(start);
    qs::testing::TempDir tmp("qs-faults");
    const fs::path root = keep.empty() ? tmp.path() : keep;
    fs::create_directories(root);

    fs::copy(qs::testing::DemoDataDir(), root / "data", fs::copy_options::recursive);
    {
        // No receiving-time question: the upload runs unattended at any hour.
        const fs::path table = root / "data" / "tables" / "6.txt";
        std::istringstream in(qs::testing::ReadAll(table));
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with("DEMO!@!CASE_IN_TIME!@!")) out += line + "\n";
        std::ofstream(table, std::ios::binary | std::ios::trunc) << out;
    }
    qs::testing::CaseService service;
    std::string error;
    if (!service.start({root / "data", {}, {}, false, {}}, error)) {
        std::cerr << "cannot start the case service: " << error << "\n";
        return 2;
    }

    // The batch and a run without a kill: which pages a whole scan stores,
    // and how long the storing part takes.
    const fs::path source = root / "source";
    std::vector<SourcePage> batch = makeBatch(source, pages);
    const std::vector<std::string> scanArgs = {
        "run", "--props", "", "--source", "folder:" + source.string(), "--yes", "newscan"};
    auto scanArgv = [&](const Env& e) {
        std::vector<std::string> argv{kTool};
        argv.insert(argv.end(), scanArgs.begin(), scanArgs.end());
        argv[3] = e.props.string();
        return argv;
    };
    std::chrono::milliseconds scanTime{0};
    {
        Env e = freshEnv(root, service.baseUrl(), 0);
        ChildProcess child;
        child.start(scanArgv(e), e.root / "child.log", e.env());
        while (child.running() && !fs::exists(e.workDir / "CaseList.dat"))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto t0 = Clock::now();
        while (child.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        scanTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
        std::set<std::string> stored;
        for (const ListedPage& p : listedPages(e.workDir))
            if (p.present) stored.insert(pixelHash(qs::loadImage(p.file)));
        int n = 0;
        for (SourcePage& s : batch) n += (s.stored = stored.count(s.hash) > 0);
        std::cout << "whole scan: " << pages << " source pages, " << n << " stored, " << scanTime.count()
                  << " ms from the first stored page to the end\n";
        if (n == 0) {
            std::cerr << qs::testing::ReadAll(e.root / "child.log");
            return 2;
        }
    }

    // A run without a kill of the upload: how long it takes, and that it delivers.
    const fs::path noPages = root / "nopages";
    fs::create_directories(noPages);
    auto uploadArgv = [&](const Env& e) {
        return std::vector<std::string>{
            kTool,   "run",   "--props", e.props.string(), "--source", "folder:" + noPages.string(),
            "--yes", "upload"};
    };
    std::chrono::milliseconds uploadTime{0};
    {
        Env e = freshEnv(root, service.baseUrl(), 0);
        makeUploadStore(e, 0);
        ChildProcess child;
        const auto t0 = Clock::now();
        child.start(uploadArgv(e), e.root / "child.log", e.env());
        while (child.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        uploadTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
        const CaseCount c = countUploadCases(e, root / "data", 0);
        std::cout << "whole upload: " << kUploadCases << " cases, " << c.delivered << " delivered, " << c.kept
                  << " kept, " << uploadTime.count() << " ms\n";
        if (c.delivered != kUploadCases) {
            std::cerr << qs::testing::ReadAll(e.root / "child.log");
            return 2;
        }
    }

    // The supplement: pages of the batch without its divider sheets (they
    // join the opened case), and a supplement session without a kill on the
    // case the upload delivered: which pages it keeps, how long it takes.
    const fs::path supplement = root / "supplement";
    fs::create_directories(supplement);
    std::vector<SourcePage> supplementPages;
    for (size_t i = 0; i < batch.size() && supplementPages.size() < 36; ++i) {
        if (i % 12 == 0) continue;
        char from[32], to[32];
        std::snprintf(from, sizeof from, "page%04zu.tif", i + 1);
        std::snprintf(to, sizeof to, "page%04zu.tif", supplementPages.size() + 1);
        fs::copy_file(source / from, supplement / to);
        supplementPages.push_back({batch[i].hash});
    }
    auto escanArgv = [&](const Env& e) {
        return std::vector<std::string>{
            kTool,   "run",    "--props", e.props.string(), "--source", "folder:" + supplement.string(),
            "--yes", "newscan"};
    };
    std::chrono::milliseconds escanTime{0};
    if (only.empty() || only == "escan") {
        Env e = freshEnv(root, service.baseUrl(), 0, true);
        ChildProcess child;
        child.start(escanArgv(e), e.root / "child.log", e.env());
        while (child.running() && !fs::exists(e.workDir / "CaseList.dat"))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto t0 = Clock::now();
        while (child.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        escanTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
        int unlisted = 0;
        const std::map<std::string, int> kept = recoveredPages(e, unlisted);
        int n = 0;
        for (SourcePage& p : supplementPages) n += (p.stored = kept.count(p.hash) > 0);
        std::cout << "whole supplement session: " << supplementPages.size() << " source pages, " << n
                  << " kept in the recovery folder, " << escanTime.count()
                  << " ms from the case's arrival to the end\n";
        if (n == 0 || fs::exists(e.workDir)) {
            std::cerr << qs::testing::ReadAll(e.root / "child.log");
            return 2;
        }
    }

    // Runs without a kill of the deletes: the start-up alone and the whole
    // run, the kill lands between the two.
    auto deleteArgv = [&](const Env& e, const std::vector<std::string>& commands) {
        std::vector<std::string> argv{
            kTool, "run", "--props", e.props.string(), "--source", "folder:" + noPages.string(), "--yes"};
        argv.insert(argv.end(), commands.begin(), commands.end());
        return argv;
    };
    std::chrono::milliseconds deleteStart{0}, deleteTime{0};
    for (const bool whole : {false, true}) {
        Env e = freshEnv(root, service.baseUrl(), 0);
        const DeleteStore d = makeDeleteStore(e);
        ChildProcess child;
        const auto t0 = Clock::now();
        child.start(deleteArgv(e, whole ? d.commands : std::vector<std::string>{"tree"}),
                    e.root / "child.log", e.env());
        while (child.running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        (whole ? deleteTime : deleteStart) =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
        if (!whole) continue;
        const PageCount pc = countDeletePages(e.workDir, d);
        const int left = pc.listed;
        std::cout << "whole delete: " << d.kept.size() + d.doomed.size() << " pages, " << d.doomed.size()
                  << " aimed at, " << left << " left, " << deleteTime.count() << " ms (start-up "
                  << deleteStart.count() << " ms)\n";
        if (left != static_cast<int>(d.kept.size()) || pc.lost > 0) {
            std::cerr << qs::testing::ReadAll(e.root / "child.log");
            return 2;
        }
    }

    std::map<std::string, int> kills, damaged, lost, extras, duplicated;
    int casesBoth = 0, casesLost = 0, casesDelivered = 0, uploadRecords = 0;
    int failedRuns = 0;
    for (int run = 1; run <= runs; ++run) {
        static const char* const kKinds[] = {"scan", "upload", "reorder", "scan", "escan", "delete"};
        const std::string kind = only.empty() ? kKinds[(run - 1) % std::size(kKinds)] : only;
        Env e = freshEnv(root, service.baseUrl(), run, kind == "escan");
        ChildProcess child;
        bool killed = false;
        std::set<std::string> reorderContents;
        DeleteStore deletes;
        std::chrono::milliseconds delay{0};
        if (kind == "scan") {
            delay = std::chrono::milliseconds(
                std::uniform_int_distribution<long>(0, std::max<long>(1, scanTime.count()))(rng));
            child.start(scanArgv(e), e.root / "child.log", e.env());
            killed = killAfter(
                child, [&] { return fs::exists(e.workDir / "CaseList.dat"); }, delay);
        } else if (kind == "escan") {
            delay = std::chrono::milliseconds(
                std::uniform_int_distribution<long>(0, std::max<long>(1, escanTime.count()))(rng));
            child.start(escanArgv(e), e.root / "child.log", e.env());
            killed = killAfter(
                child, [&] { return fs::exists(e.workDir / "CaseList.dat"); }, delay);
        } else if (kind == "upload") {
            makeUploadStore(e, run);
            delay = std::chrono::milliseconds(
                std::uniform_int_distribution<long>(0, std::max<long>(1, uploadTime.count()))(rng));
            child.start(uploadArgv(e), e.root / "child.log", e.env());
            killed = killAfter(
                child, [] { return true; }, delay);
        } else if (kind == "delete") {
            deletes = makeDeleteStore(e);
            delay = std::chrono::milliseconds(std::uniform_int_distribution<long>(
                deleteStart.count() * 9 / 10,
                std::max<long>(deleteStart.count() + 1, deleteTime.count()))(rng));
            child.start(deleteArgv(e, deletes.commands), e.root / "child.log", e.env());
            killed = killAfter(
                child, [] { return true; }, delay);
        } else {
            // The store must exist before the start-up sees it: make it, let
            // the service's start-up create the folders around it.
            reorderContents = makeReorderStore(e, pages);
            delay = std::chrono::milliseconds(std::uniform_int_distribution<long>(5, 1500)(rng));
            child.start(
                {selfPath(), "--child-reorder", (e.workDir / "DEMO000000000900" / "LNAP0001").string()},
                e.root / "child.log");
            killed = killAfter(
                child, [] { return true; }, delay);
        }
        ++kills[kind];
        const Check c = checkStore(e);
        PageCount pc;
        CaseCount cc;
        int unlistedKept = 0;
        if (kind == "scan")
            pc = countScanPages(e.workDir, batch);
        else if (kind == "escan")
            pc = countRecoveredPages(e, supplementPages, unlistedKept);
        else if (kind == "reorder")
            pc = countReorderPages(e.workDir, reorderContents);
        else if (kind == "delete")
            pc = countDeletePages(e.workDir, deletes);
        else {
            pc.listed = static_cast<int>(listedPages(e.workDir).size());
            for (const ListedPage& p : listedPages(e.workDir)) pc.missing += !p.present;
            cc = countUploadCases(e, root / "data", run);
            casesBoth += cc.both;
            casesLost += cc.lost;
            casesDelivered += cc.delivered;
            uploadRecords += c.uploadRecords;
        }
        const bool bad = c.damageBefore > 0 || c.leftAfter > 0 || !c.startupOk || pc.lost > 0 ||
                         pc.missing > 0 || pc.duplicated > 0 || cc.lost > 0 || cc.both > 0;
        damaged[kind] += (c.damageBefore > 0 || c.leftAfter > 0 || pc.missing > 0 || !c.startupOk);
        lost[kind] += pc.lost;
        extras[kind] += c.extraRepaired;
        duplicated[kind] += pc.duplicated;
        failedRuns += bad;
        std::cout << "run " << run << " " << kind << (killed ? " killed after " : " ended before ")
                  << delay.count() << " ms: listed " << pc.listed << ", lost " << pc.lost << ", damage "
                  << c.damageBefore << ", left after start-up " << c.leftAfter << ", extra unlisted "
                  << c.extraRepaired;
        if (kind == "escan") std::cout << ", kept unlisted in the recovery folder " << unlistedKept;
        if (kind == "upload")
            std::cout << ", cases delivered " << cc.delivered << " kept " << cc.kept << " both " << cc.both
                      << " lost " << cc.lost << ", uploads without answer " << c.uploadRecords;
        std::cout << (bad ? "  <-- FAULT" : "") << "\n";
        if (bad || verbose) std::cout << c.findings;
        if (!bad && keep.empty()) fs::remove_all(e.root);
    }

    std::cout << "\nfigures (random start " << start << "):\n";
    int totalDamaged = 0, totalLost = 0;
    for (const auto& [kind, n] : kills) {
        std::cout << "  " << kind << ": runs " << n << ", damaged stores " << damaged[kind] << ", pages lost "
                  << lost[kind] << ", pages listed twice " << duplicated[kind]
                  << ", extra unlisted pages (listed by the repair) " << extras[kind] << "\n";
        totalDamaged += damaged[kind];
        totalLost += lost[kind];
    }
    std::cout << "  upload: cases delivered " << casesDelivered << ", cases both delivered and kept "
              << casesBoth << ", cases lost " << casesLost
              << ", uploads left without answer by a kill (settled by the start-up) " << uploadRecords
              << "\n";
    std::cout << "  total: runs " << runs << ", damaged stores " << totalDamaged << ", pages lost "
              << totalLost << ", cases both delivered and kept " << casesBoth << "\n";
    return failedRuns == 0 ? 0 : 1;
}
