// Package slots built in memory for the package-layer tests, independent of the builder.
#pragma once

#include "package/bank_scrambler.h"
#include "package/package.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace huzo::test {

// One 524,352-byte slot; by default a valid header ("HUZO FILE SYSTEM", Kind 0x20,
// Scrambled 0, one bank of size 0) and banks filled with their index.
class TestSlot {
public:
    TestSlot() : bytes_(PackageSlotSize)
    {
        SetMagic("HUZO FILE SYSTEM");
        bytes_[16] = 0;
        std::memset(&bytes_[17], ' ', 47);
        std::memset(&bytes_[32], 0, 20);
        bytes_[HeaderKindOffset] = 0x20;
        bytes_[HeaderScrambledOffset] = 0;
        SetWord(HeaderBankCountOffset, 1);
        for (std::size_t i = 0; i < PackageBankSlots; ++i)
            std::memset(Bank(i), static_cast<int>(i), BankBytes);
    }

    void Fill(std::uint8_t value) { std::memset(bytes_.data(), value, bytes_.size()); }
    void SetMagic(const char* sixteen) { std::memcpy(bytes_.data(), sixteen, 16); }
    void SetWord(std::size_t offset, std::uint16_t value)
    {
        bytes_[offset] = static_cast<std::uint8_t>(value & 0xFF);
        bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    void SetScrambled(std::uint8_t value) { bytes_[HeaderScrambledOffset] = value; }
    void SetBankSize(std::size_t bank, std::uint16_t size) { SetWord(HeaderBankSizeOffset + 2 * bank, size); }

    // Stores plain as bank 0 content (BankSize[0] = plain.size()); scrambled when the
    // header says Scrambled == 1, then plain[0] must be SeedOffset.
    void PutBank(std::size_t bank, const std::vector<std::uint8_t>& plain, std::uint8_t firstStored = 0x11)
    {
        std::vector<std::uint8_t> work(BankBytes);
        std::memcpy(work.data(), plain.data(), plain.size());
        if (bytes_[HeaderScrambledOffset] == 1)
            ScrambleForStorage(work.data(), static_cast<std::uint32_t>(plain.size()), firstStored);
        std::memcpy(Bank(bank), work.data(), plain.size());
        SetBankSize(bank, static_cast<std::uint16_t>(plain.size()));
    }

    std::uint8_t* Bank(std::size_t i) { return bytes_.data() + PackageHeaderSize + i * BankBytes; }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace huzo::test
