#include "package/package_sum.h"

#include "package/bank_scrambler.h"

#include <cstring>

namespace huzo {

std::uint16_t ActivePackageSum(const PackageState& state) {
    const ActiveHeader& header = state.header;
    std::uint16_t sum = 0;
    // The work buffer has room for the transform's whole last group of 8.
    static_assert(BankBytes % 8 == 0);
    std::uint8_t work[BankBytes];
    for (std::size_t i = 0; i < header.BankCount && i < PackageBankSlots; ++i) {
        const std::uint8_t* bank = ActiveBank(state, static_cast<int>(i));
        if (bank == nullptr) break;
        const std::uint16_t size = header.BankSize[i];
        std::memcpy(work, bank, size);
        // The transform works in whole groups of 8: the bytes it touches past the content
        // are cleared first (they are not summed).
        std::memset(work + size, 0, BankBytes - size < 8 ? BankBytes - size : 8);
        if (header.Scrambled == 1) BankScrambler(work, size, true);
        for (std::size_t k = 0; k < size; ++k) sum = static_cast<std::uint16_t>(sum + work[k]);
    }
    return sum;
}

bool ActivePackageWhole(const PackageState& state) {
    // No loaded package, or more banks than a package holds: nothing to vouch for.
    if (ActiveBank(state, 0) == nullptr || state.header.BankCount > PackageBankSlots) return false;
    return ActivePackageSum(state) == state.header.Checksum;
}

}  // namespace huzo
