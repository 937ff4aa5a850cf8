// The firmware identity: the INQUIRY template in plain bank 0 names the drive model.
#include "package/firmware_identity.h"

#include "package/bank_scrambler.h"

#include <array>
#include <cstring>

namespace huzo {

namespace {

constexpr std::size_t TemplateBytesUsed = 40;  // template bytes 0..39
constexpr std::size_t IdentityStart = 8;       // vendor, product, revision: bytes 8..35
constexpr std::size_t IdentityLength = 28;
constexpr std::size_t VendorCodeStart = 38;

constexpr char MarkerModel[] = "MQT-0140A";  // first nine characters of the product field
constexpr std::size_t MarkerModelAt = 8;     // identity character where the product begins

// "HUZOinc Design" as UTF-16LE, no terminator.
constexpr std::array<std::uint8_t, 28> DesignMarkerText = {
    'H', 0, 'U', 0, 'Z', 0, 'O', 0, 'i', 0, 'n', 0, 'c', 0,
    ' ', 0, 'D', 0, 'e', 0, 's', 0, 'i', 0, 'g', 0, 'n', 0};

}  // namespace

long FindInquiryTemplate(const std::uint8_t* buffer, std::size_t size)
{
    // A signature so close to the end that template bytes up to 39 would lie past the
    // buffer is not a match: the identity and vendor code could not be read from it, and
    // the search never reads beyond the buffer.
    for (std::size_t p = 0; p + TemplateBytesUsed <= size; ++p) {
        if (buffer[p] == 0x05 && buffer[p + 1] == 0x80 && buffer[p + 2] == 0x00 &&
            (buffer[p + 4] == 0x1F || buffer[p + 4] == 0x5B))
            return static_cast<long>(p);
    }
    return -1;
}

long FindDesignMarker(const std::uint8_t* buffer, std::size_t size)
{
    // The first byte on its own first: most positions fail there without a library call.
    for (std::size_t p = 0; p + DesignMarkerText.size() <= size; ++p) {
        if (buffer[p] == DesignMarkerText[0] &&
            std::memcmp(buffer + p, DesignMarkerText.data(), DesignMarkerText.size()) == 0)
            return static_cast<long>(p);
    }
    return -1;
}

void PrepareIdentityBuffer(const PackageState& state, std::uint8_t* work)
{
    std::memset(work, 0, BankBytes);
    if (const std::uint8_t* bank0 = ActiveBank(state, 0))
        std::memcpy(work, bank0, state.header.BankSize[0]);
    // The zero bytes after the content are transformed too; the searches cover them.
    BankScrambler(work, BankBytes, state.header.Scrambled == 1);
}

bool IdentityWantsMarkerSearch(const FirmwareIdentity& identity)
{
    const std::size_t length = std::strlen(identity.Text);
    const std::size_t modelLength = sizeof(MarkerModel) - 1;
    return length >= MarkerModelAt + modelLength &&
           std::memcmp(identity.Text + MarkerModelAt, MarkerModel, modelLength) == 0;
}

bool DeriveIdentity(PackageState& state, bool& designMarker)
{
    std::array<std::uint8_t, BankBytes> work;
    PrepareIdentityBuffer(state, work.data());

    const long found = FindInquiryTemplate(work.data(), work.size());
    if (found < 0)
        return true;  // no template: identity, vendor code and marker stay as they were
    const std::uint8_t* templ = work.data() + found;

    FirmwareIdentity identity;
    std::size_t n = 0;
    while (n < IdentityLength && templ[IdentityStart + n] != 0) {
        identity.Text[n] = static_cast<char>(templ[IdentityStart + n]);
        ++n;
    }
    state.identity = identity;
    state.ImageVendorCode[0] = templ[VendorCodeStart];
    state.ImageVendorCode[1] = templ[VendorCodeStart + 1];

    if (IdentityWantsMarkerSearch(state.identity) &&
        FindDesignMarker(work.data(), work.size()) >= 0)
        designMarker = true;  // set only, never cleared
    return true;
}

}  // namespace huzo
