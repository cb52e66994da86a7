// qorvascan-tool demofiles: the files the demo imports and attaches: a
// multi-page TIFF of the demo work type (a divider sheet naming a new case,
// then an identity card and an income statement) and a small PDF whose name
// has a space and Chinese characters.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "imaging/generator/page_generator.h"
#include "imaging/tiff_codec.h"
#include "support/atomic_file.h"

namespace {

namespace fs = std::filesystem;

// Produces two fixed files in the folder named by the only argument. demoFiles generates the form
// pages one by one into a single TiffWriter, while MinimalPdf assembles the PDF as a string, so
// each file is complete in memory before it is written. The TIFF is written first, which means a
// failure on the PDF can leave the TIFF behind. The two paths go to stdout only after both writes,
// and an exception on the way gives a message and exit status 1.
constexpr const char* kImportFile = "import.tif";
constexpr const char* kAttachFile = "申請 附件.pdf";

// A one-page PDF with one line of text; the cross-reference offsets are
// counted as the objects are written.
std::string MinimalPdf() {
    // Object numbers are the position in this list plus one, and references such as "2 0 R" rely
    // on that, so entries cannot be reordered without renumbering them. Index 3, object 4, is only
    // a placeholder for the stream.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "",  // the content stream, below
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    const std::string text = "BT /F1 18 Tf 72 770 Td (Demo attachment) Tj ET";
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset points at its "N 0 obj" line. The
        // first is 9, the length of the header line with its newline.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n";
        if (i == 3)
            pdf += "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream\n";
        else
            pdf += objects[i] + "\n";
        pdf += "endobj\n";
    }
    // Must be read before the table is appended, because startxref has to give the position of the
    // word "xref".
    const std::size_t xref = pdf.size();
    // The table has one entry more than there are objects: entry 0 is the head of the free list,
    // so five objects give a size of 6.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // PDF readers find an entry by multiplication, so each must be exactly 20 bytes: 10
        // digits, a space, 5 digits, a space, the letter, then a space and a newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

int demoFiles(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "usage: qorvascan-tool demofiles DIR\n";
        return 2;
    }
    const fs::path dir = args[0];
    try {
        fs::create_directories(dir);
        struct Sheet {
            const char* formId;
            const char* caseNo;
        };
        const Sheet sheets[] = {
            {"DVDR00010100001", "DEMO000000000005"}, {"IDCP00010100001", ""}, {"INCM00010100001", ""}};
        qs::TiffWriter tiff;
        std::uint32_t variant = 200;
        for (const Sheet& sheet : sheets) {
            qs::FormPageOptions o;
            o.formId = sheet.formId;
            o.caseNo = sheet.caseNo;
            // The case number decides the kind of page: the sheet that has one gets neither text
            // nor anchors, the two with an empty one get both.
            o.text = *sheet.caseNo == '\0';
            o.anchors = o.text ? qs::FormAnchors::Anchor : qs::FormAnchors::None;
            // Incremented before use, so the pages get 201, 202 and 203: different from each
            // other, but the same on every run.
            o.variant = ++variant;
            tiff.addPage(qs::MakeFormPage(o), {qs::TiffCompression::G4});
        }
        const std::vector<std::uint8_t> bytes = tiff.finish();
        qs::writeFileAtomic(dir / kImportFile,
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        qs::writeFileAtomic(dir / kAttachFile, MinimalPdf());
        std::cout << (dir / kImportFile).string() << "\n" << (dir / kAttachFile).string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "demofiles: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

QS_TOOL_COMMAND("demofiles", "writes the demo's multi-page TIFF to import and PDF to attach into a folder",
                "usage: qorvascan-tool demofiles DIR\n"
                "Writes DIR/import.tif (three pages: a divider sheet for case DEMO000000000005, an identity\n"
                "card and an income statement) and DIR/申請 附件.pdf for the attachment panel.\n",
                demoFiles);
