// What kind of drive the selected one is, from its capabilities page and INQUIRY data.
#include "update/drive_checks.h"

#include <cstring>

namespace huzo {

namespace {

// Capabilities page (MODE SENSE(10) page 2Ah): the page starts after the 8-byte header.
constexpr int PageCodeByte = 8;
constexpr int ReadCapsByte = 10;
constexpr int WriteCapsByte = 11;
constexpr std::uint8_t PageCodeMask = 0x2A;
constexpr std::uint8_t DvdRomRead = 0x08;
constexpr std::uint8_t CdRWrite = 0x01;
constexpr std::uint8_t DvdRWrite = 0x10;

// Each rule reads the page afresh. The reply area is cleared first, so a failed MODE SENSE
// reads as a drive without any capability: no class flag comes out of it.
void ReadCaps(TAtapi& atapi, std::uint8_t (&caps)[256]) {
    std::memset(caps, 0, sizeof caps);
    atapi.ModeSenseCaps(caps);
}

bool IsDvdRomOnly(TAtapi& atapi) {
    std::uint8_t caps[256];
    ReadCaps(atapi, caps);
    return (caps[ReadCapsByte] & DvdRomRead) != 0 && (caps[WriteCapsByte] & CdRWrite) == 0 &&
           (caps[WriteCapsByte] & DvdRWrite) == 0;
}

bool IsComboDrive(TAtapi& atapi) {
    std::uint8_t inquiry[50] = {};
    atapi.Inquiry(inquiry);
    std::uint8_t caps[256];
    ReadCaps(atapi, caps);
    return (caps[PageCodeByte] & PageCodeMask) == PageCodeMask &&
           (caps[ReadCapsByte] & DvdRomRead) != 0 && (caps[WriteCapsByte] & CdRWrite) != 0 &&
           (caps[WriteCapsByte] & DvdRWrite) == 0 && inquiry[38] == 'B';
}

bool IsDvdWriter(TAtapi& atapi) {
    std::uint8_t caps[256];
    ReadCaps(atapi, caps);
    return (caps[PageCodeByte] & PageCodeMask) == PageCodeMask &&
           (caps[ReadCapsByte] & DvdRomRead) != 0 && (caps[WriteCapsByte] & CdRWrite) != 0 &&
           (caps[WriteCapsByte] & DvdRWrite) != 0;
}

void DetectWSeriesLate(UpdateContext& context) {
    context.flags.WSeriesLate = false;
    std::uint8_t inquiry[50] = {};
    context.atapi.Inquiry(inquiry);
    context.flags.WSeriesLate = inquiry[38] == 'W' && inquiry[39] >= 'M' && inquiry[39] <= 'Z';
}

}  // namespace

void ClassifyDrive(UpdateContext& context) {
    UpdateFlags& flags = context.flags;
    // Every Start begins from cleared class flags: a combo or writer drive flashed earlier
    // in the same run must never make a DVD-ROM-only drive receive combo-length banks or
    // another commit variant.
    flags.DvdRomOnly = false;
    flags.ComboDrive = false;
    flags.DvdWriter = false;
    flags.WSeriesLate = false;
    flags.DvdRomOnly = IsDvdRomOnly(context.atapi);
    if (!flags.DvdRomOnly) {
        flags.ComboDrive = IsComboDrive(context.atapi);
        flags.DvdWriter = IsDvdWriter(context.atapi);
    }
    DetectWSeriesLate(context);
}

}  // namespace huzo
