/*
 * Decides whether a carried package's firmware matches one entry of the drive table. For each
 * package it loads the active header and derives an identity text, then compares that text with
 * the drive's identification and revision. Only when the identity matches is the drive selected
 * and asked for its vendor code. FitOf reports which checks passed. RunsFirmware needs an exact
 * 28-character match and hands back that identity. DriveLine turns a FitOf result into text.
 */
#include "app/modes/drive_fit.h"

#include "drive/vendor_code.h"
#include "package/firmware_identity.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace huzo {

DriveFit FitOf(TAtapi& atapi, int drive, PackageSlots slots) {
    DriveFit fit;
    const DeviceEntry& entry = atapi.DriveTable[drive];
    // Room for both fields, the separating space and the terminator.
    char item[sizeof entry.Identification + sizeof entry.Revision + 2];
    std::snprintf(item, sizeof item, "%s %s", entry.Identification, entry.Revision);
    auto package = std::make_unique<PackageState>();
    package->slots = slots;
    const int packages = CountPackages(slots);
    // A package whose identity matches but whose code does not leaves identity true and the loop
    // goes on, so a later package can still fit.
    for (int p = 1; p <= packages && !fit.Fits(); ++p) {
        LoadActiveHeader(*package, p);
        bool designMarker = false;
        DeriveIdentity(*package, designMarker);
        // Only the first 24 characters of "IDENTIFICATION REVISION" are compared, and an empty
        // identity never counts as a match.
        if (package->identity.Text[0] == '\0' || std::strncmp(item, package->identity.Text, 24) != 0) continue;
        fit.identity = true;
        // The vendor code check asks the selected drive, so selection comes first.
        atapi.SelectDrive(drive);
        fit.codeChecked = true;
        fit.code = CheckVendorCode(atapi, package->ImageVendorCode);
    }
    return fit;
}

bool RunsFirmware(TAtapi& atapi, int drive, PackageSlots slots, std::string& identity) {
    identity.clear();
    const DeviceEntry& entry = atapi.DriveTable[drive];
    auto package = std::make_unique<PackageState>();
    package->slots = slots;
    const int packages = CountPackages(slots);
    for (int p = 1; p <= packages; ++p) {
        LoadActiveHeader(*package, p);
        bool designMarker = false;
        DeriveIdentity(*package, designMarker);
        const char* text = package->identity.Text;
        // The identity is 24 characters of identification and 4 of revision; a drive whose
        // texts ended early (a zero) holds zeros where the identity holds none.
        if (std::strlen(text) != 28 || std::memcmp(entry.Identification, text, 24) != 0 ||
            std::memcmp(entry.Revision, text + 24, 4) != 0)
            continue;
        atapi.SelectDrive(drive);
        // The identity matched but the code did not, so the next package is tried.
        if (!CheckVendorCode(atapi, package->ImageVendorCode)) continue;
        identity = text;
        return true;
    }
    return false;
}

std::string DriveLine(const DeviceEntry& entry, const DriveFit& fit) {
    // For example, a drive no identity named prints "DEV | IDENT | REV | identity no | code - |
    // no".
    return PrintableText(entry.DevicePath) + " | " + PrintableText(entry.Identification) + " | " +
           PrintableText(entry.Revision) + " | identity " + (fit.identity ? "yes" : "no") + " | code " +
           (fit.codeChecked ? (fit.code ? "yes" : "no") : "-") + " | " + (fit.Fits() ? "fits" : "no");
}

}  // namespace huzo
