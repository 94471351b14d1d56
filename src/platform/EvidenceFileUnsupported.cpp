// A build without libewf: evidence files are recognised by their signature and refused.

#include "platform/EvidenceFile.h"

namespace vantrel::platform {

std::variant<EvidenceFile, std::string> openEvidenceFile(const std::string& path) {
    return "cannot attach \"" + path +
           "\": it is an E01 evidence file, and this build of Vantrel was made without libewf, which reads them; "
           "convert it to a raw image (ewfexport -f raw) and give that";
}

}  // namespace vantrel::platform
