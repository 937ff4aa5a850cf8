/*
 * Turns the text settings into simulated drives. An optional package file fills the first of two
 * package slots, and the second slot stays zeroed. The facts taken from both slots supply whatever
 * each drive spec leaves out. Drive specs become drives in the order they appear, so a drive's
 * index is its place in the text, and fault specs then attach to drives by that index.
 */
#include "sim/win32/sim_drive_set.h"

#include "sim/drive_defaults.h"
#include "sim/drive_spec.h"
#include "sim/fault_spec.h"
#include "package/package.h"
#include "platform/file_access.h"

namespace huzo::sim {

namespace {

bool ReadPackage(const std::string& path, std::vector<std::uint8_t>& slot, std::string& error) {
    std::string why;
    if (!ReadFileBounded(path, PackageSlotSize, slot, why)) {
        error = "cannot read the package " + path + ": " + why;
        return false;
    }
    // Any read that does not give exactly PackageSlotSize bytes is refused, so a short file is
    // never taken as a package.
    if (slot.size() != PackageSlotSize) {
        error = path + " is not a package of " + std::to_string(PackageSlotSize) + " bytes";
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> SplitSpecs(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        // Empty parts are kept: "a;;b" gives "a", "", "b" and "a;" gives "a", "". Each part is
        // passed on to the parser as it is.
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

bool SimDriveSet::Build(const std::string& drives, const std::string& faults,
                        const std::string& packageFile, std::string& error) {
    // On failure, drives_ keeps the drives built before the failing spec.
    drives_.clear();
    std::vector<std::uint8_t> slot1;
    if (!packageFile.empty() && !ReadPackage(packageFile, slot1, error)) return false;
    // Slot 2 stays empty: the drives are made to fit the first package.
    static const std::vector<std::uint8_t> emptySlot(PackageSlotSize, 0);
    const PackageSlots slots{slot1.empty() ? emptySlot.data() : slot1.data(), emptySlot.data()};
    const PackageFacts facts = FactsOf(slots);

    for (const std::string& text : SplitSpecs(drives, ';')) {
        DriveSpec spec;
        if (!ParseDriveSpec(text, spec, error)) return false;
        // The limit is checked after parsing, so a 21st spec that does not parse reports its parse
        // error rather than the limit.
        if (drives_.size() == 20) {
            error = "at most 20 drives";
            return false;
        }
        std::unique_ptr<SimulatedDrive> drive = MakeDrive(spec, facts, slots, error);
        if (!drive) return false;
        drives_.push_back(std::move(drive));
    }
    // Faults are read only once every drive exists, and their drive number is a zero-based place
    // in drives_. With two drives, 0 and 1 are accepted and 2 is refused.
    for (const std::string& text : SplitSpecs(faults, ';')) {
        FaultSpec spec;
        if (!ParseFaultSpec(text, spec, error)) return false;
        if (spec.drive < 0 || spec.drive >= static_cast<int>(drives_.size())) {
            error = "fault '" + text + "' names a drive that does not exist";
            return false;
        }
        drives_[static_cast<std::size_t>(spec.drive)]->AddFault(spec.fault);
    }
    return true;
}

}  // namespace huzo::sim
