// Package headers and bank 0 as start-up reads them: CountPackages, LoadActiveHeader and
// DeriveIdentity on two slots built from the input.
//
// Input: bytes 0-63 slot 1's header, bytes 64-127 slot 2's header, the rest the start of
// slot 1's bank 0 (every other byte of the slots is zero).
#include "fuzz_support.h"
#include "package/firmware_identity.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace huzo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> slot1(PackageSlotSize), slot2(PackageSlotSize);
    static std::size_t dirty = PackageSlotSize;  // bytes of slot 1 the last input wrote
    std::fill(slot1.begin(), slot1.begin() + static_cast<long>(dirty), 0);
    std::fill(slot2.begin(), slot2.begin() + PackageHeaderSize, 0);

    const std::size_t header1 = std::min<std::size_t>(size, PackageHeaderSize);
    std::memcpy(slot1.data(), data, header1);
    if (size > PackageHeaderSize)
        std::memcpy(slot2.data(), data + PackageHeaderSize, std::min<std::size_t>(size - PackageHeaderSize, PackageHeaderSize));
    std::size_t bankBytes = 0;
    if (size > 2 * PackageHeaderSize) {
        bankBytes = std::min<std::size_t>(size - 2 * PackageHeaderSize, BankBytes);
        std::memcpy(slot1.data() + PackageHeaderSize, data + 2 * PackageHeaderSize, bankBytes);
    }
    dirty = PackageHeaderSize + bankBytes;

    PackageState state;
    state.slots = PackageSlots{slot1.data(), slot2.data()};
    const int count = CountPackages(state.slots);
    FUZZ_CHECK(count >= 0 && count <= 2);
    // A slot counts only with its magic and within the limits its readers rely on.
    if (count >= 1) FUZZ_CHECK(HeaderMagicMatches(slot1.data()) && HeaderWithinLimits(slot1.data()));
    if (count == 0) FUZZ_CHECK(!HeaderMagicMatches(slot1.data()) || !HeaderWithinLimits(slot1.data()));

    bool designMarker = false;
    for (int slot = 1; slot <= count; ++slot) {
        LoadActiveHeader(state, slot);
        const ActiveHeader& header = state.header;
        FUZZ_CHECK(state.ActivePackage == slot);
        FUZZ_CHECK(header.BankCount <= PackageBankSlots);
        FUZZ_CHECK(header.Scrambled == 0 || header.Scrambled == 0x20 || header.Scrambled == 1);
        FUZZ_CHECK(header.HeadWords[0] == header.Checksum && header.HeadWords[1] == header.BankCount);
        for (int k = 0; k < 4; ++k) FUZZ_CHECK(header.HeadWords[2 + k] == header.BankSize[k]);

        const FirmwareIdentity before = state.identity;
        const bool markerBefore = designMarker;
        FUZZ_CHECK(DeriveIdentity(state, designMarker));
        const std::size_t length = strnlen(state.identity.Text, sizeof state.identity.Text);
        FUZZ_CHECK(length <= 28);

        // The identity comes from the first INQUIRY template of the plain bank 0, or stays
        // as it was when there is none.
        static std::uint8_t work[BankBytes];
        PrepareIdentityBuffer(state, work);
        const long at = FindInquiryTemplate(work, sizeof work);
        if (at < 0) {
            FUZZ_CHECK(std::memcmp(&before, &state.identity, sizeof before) == 0);
        } else {
            FUZZ_CHECK(at + 40 <= static_cast<long>(sizeof work));
            FUZZ_CHECK(std::strncmp(state.identity.Text, reinterpret_cast<const char*>(work + at + 8), 28) == 0);
            FUZZ_CHECK(state.ImageVendorCode[0] == work[at + 38] && state.ImageVendorCode[1] == work[at + 39]);
        }
        // The design marker is set only for the one model that may carry it, and only
        // when its text is there.
        if (designMarker && !markerBefore)
            FUZZ_CHECK(IdentityWantsMarkerSearch(state.identity) && FindDesignMarker(work, sizeof work) >= 0);
    }
    return 0;
}
