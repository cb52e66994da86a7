// Fuzzes the reading of the case service's answers: lines, status screening
// by every rule, reference tables with their "!@!" rows and the work
// parameters built from them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reference/ref_tables.h"
#include "reference/work_params.h"
#include "service/service_client.h"
#include "support/error.h"

// Splits the input into lines once and runs them through both login markers, three status rules
// and the table and parameter readers. Results are dropped, so only a crash, a sanitizer report or
// a stray exception shows a failure. The screening calls stand outside the try block, so there
// even a qs::Error ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = qs::SplitAnswerLines(body);
    for (auto marker : {qs::LoginMarker::CW00, qs::LoginMarker::QORVA00})
        (void)qs::ScreenAnswer(lines, marker);
    for (auto rule :
         {qs::AnswerRule::StatusZero, qs::AnswerRule::NotStatusOne, qs::AnswerRule::UploadStatusZero}) {
        std::string err;
        (void)qs::CheckAnswer(rule, lines, err);
    }
    try {
        const qs::RefTable table = qs::RefTable::FromLines(lines);
        std::vector<std::pair<std::string, std::string>> params;
        // Both fields[0] and fields[1] are read, so shorter rows are skipped; a row of a, b, c
        // gives the pair a, b.
        for (const std::string& line : lines) {
            const std::vector<std::string> fields = qs::SplitRow(line);
            if (fields.size() >= 2) params.emplace_back(fields[0], fields[1]);
        }
        const qs::WorkParams work = qs::ReadWorkParams(params);
        (void)work.NoSaveFormIDs();
        (void)qs::SplitCommaList(body);
        (void)table;
    } catch (const qs::Error&) {
    }
    return 0;
}
