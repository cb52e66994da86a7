// Fuzzes the host's properties file: parsed, then assigned to the session.
#include <string_view>

#include "settings/properties_file.h"
#include "settings/scan_settings.h"
#include "settings/session_params.h"
#include "support/error.h"

// Applies the parsed assignments in order to one fresh pair of session and scan settings, so later
// ones meet the state earlier ones left. The first qs::Error, from parsing or assigning, ends the
// run normally.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        qs::SessionParams params;
        qs::ScanSettings scan;
        for (const qs::PropertyAssignment& a : qs::ParsePropertiesText(text, "fuzz.props"))
            (void)params.SetProperty(a.name, a.value, scan);
    } catch (const qs::Error&) {
    }
    return 0;
}
