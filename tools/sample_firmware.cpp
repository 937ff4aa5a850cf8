#include "sample_firmware.h"

#include "package/bank_scrambler.h"
#include "package/firmware_identity.h"

#include <cstring>

namespace huzo::pkg {

namespace {

bool PrintableAscii(const std::string& text)
{
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

void PutField(std::uint8_t* at, const std::string& text, std::size_t width)
{
    std::memset(at, ' ', width);
    std::memcpy(at, text.data(), text.size());
}

// xorshift32: small, deterministic and the same on every host.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    std::uint8_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

private:
    std::uint32_t state_;
};

// Breaks any INQUIRY signature that the noise happens to form before the real template,
// so that the template the builder placed is the first one the identity search meets.
void BreakEarlierSignatures(Bytes& bank, std::size_t templateOffset)
{
    for (;;) {
        const long p = FindInquiryTemplate(bank.data(), bank.size());
        if (p < 0 || static_cast<std::size_t>(p) >= templateOffset)
            return;
        bank[static_cast<std::size_t>(p) + 4] ^= 0x01;  // 0x1f/0x5b become 0x1e/0x5a
    }
}

}  // namespace

bool ValidateSampleOptions(const SampleOptions& options, std::string& error)
{
    if (options.product.size() > 16 || !PrintableAscii(options.product)) {
        error = "--product: '" + options.product + "' must be at most 16 printable ASCII characters";
        return false;
    }
    if (options.revision.size() > 4 || !PrintableAscii(options.revision)) {
        error = "--revision: '" + options.revision + "' must be at most 4 printable ASCII characters";
        return false;
    }
    if (options.code.size() != 2 || !PrintableAscii(options.code)) {
        error = "--code: '" + options.code + "' must be exactly 2 printable ASCII characters";
        return false;
    }
    return true;
}

std::array<Bytes, 8> MakeSampleBanks(const SampleOptions& options)
{
    std::array<Bytes, 8> banks;
    for (std::size_t i = 0; i < banks.size(); ++i) {
        Bytes& bank = banks[i];
        bank.resize(SampleBankSizes[i]);
        Noise noise(0x48555A4Fu + static_cast<std::uint32_t>(i) * 0x9E3779B9u);
        for (std::uint8_t& byte : bank)
            byte = noise.Next();
        bank[0] = SeedOffset;  // lets the bank be stored scrambled
    }

    Bytes& bank0 = banks[0];
    std::uint8_t* t = bank0.data() + SampleTemplateOffset;
    std::memset(t, 0, 96);  // standard INQUIRY data, 96 bytes
    t[0] = 0x05;            // CD/DVD device
    t[1] = 0x80;            // removable medium
    t[2] = 0x00;
    t[3] = 0x02;  // response data format
    t[4] = 0x5B;  // additional length: 96 bytes in all
    PutField(t + 8, "HUZO", 8);
    PutField(t + 16, options.product, 16);
    PutField(t + 32, options.revision, 4);
    t[38] = static_cast<std::uint8_t>(options.code[0]);
    t[39] = static_cast<std::uint8_t>(options.code[1]);
    BreakEarlierSignatures(bank0, SampleTemplateOffset);

    if (options.designMarker) {
        const char* text = "HUZOinc Design";
        for (std::size_t k = 0; text[k] != 0; ++k) {
            bank0[SampleMarkerOffset + 2 * k] = static_cast<std::uint8_t>(text[k]);
            bank0[SampleMarkerOffset + 2 * k + 1] = 0;
        }
    }
    return banks;
}

}  // namespace huzo::pkg
