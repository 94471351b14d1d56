#include "platform/SystemDiskNames.h"

namespace vantrel::platform {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool listsAsSystemDisk(std::string_view name, bool loopIsBound) {
    if (name.starts_with("ram") || name.starts_with("zram")) return false;
    if (name.starts_with("loop")) return loopIsBound;
    return !name.empty();
}

bool diskNameLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            std::string_view runA = a.substr(i, endA - i);
            std::string_view runB = b.substr(j, endB - j);
            while (runA.size() > 1 && runA.front() == '0') runA.remove_prefix(1);
            while (runB.size() > 1 && runB.front() == '0') runB.remove_prefix(1);
            if (runA.size() != runB.size()) return runA.size() < runB.size();
            if (runA != runB) return runA < runB;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;  // equal up to leading zeros: fall back to plain order to stay strict
}

}  // namespace vantrel::platform
