// What the fuzz targets share: a drive whose every answer comes from the fuzz input, under
// both back ends (a replacement for SG_IO on the device back end, replacement ASPI entry
// points on the other), a registry that checks every key the program opens, and the
// sample package the tests use.
#pragma once

#include "drive/device_call.h"
#include "package/package.h"
#include "sim/sim_platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A property every input must keep; a violation is a finding.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__,     \
                         #condition);                                                      \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

namespace huzo::fuzz {

// The drive's answers, read from the input one command at a time:
//   control byte: low 3 bits 0-3 GOOD, 4 CHECK CONDITION, 5 BUSY, 6 the call or the layer
//   fails, 7 no answer;
//   GOOD with data in: one count byte n (0xFF: as much as the command asks for), then up
//   to n bytes of reply; the rest of the caller's buffer is left as it was;
//   CHECK CONDITION: 18 bytes of sense data;
//   the layer fails (ASPI): one byte, the request's status.
// Once the input is used up every command answers GOOD without data.
class ReplyScript {
public:
    enum class Kind { Good, CheckCondition, Busy, CallFails, NoAnswer };
    struct Answer {
        Kind kind = Kind::Good;
        std::uint8_t sense[18] = {};
        std::uint8_t layerStatus = 0;
        std::uint32_t moved = 0;
    };

    void Reset(const std::uint8_t* data, std::size_t size);
    Answer Next(std::uint8_t* buffer, std::uint32_t length, bool dataIn);
    std::uint8_t Byte(std::uint8_t fallback = 0);
    bool Exhausted() const { return position_ >= size_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
};

// A command the program sent, and how it was answered.
struct SentCommand {
    std::uint8_t cdb[12];
    std::uint32_t length;
    std::uint8_t direction;  // 0 none, 8 in, 16 out
    int kind;                // ReplyScript::Kind
    std::uint32_t moved;     // reply bytes delivered
    std::uint8_t reply[16];  // the first of them, zero beyond
};

// The model of the sample package: MQT-0140A, whose firmware may carry the design marker
// (the update then scans the drive's firmware image for the markers), or a model without
// that gate.
constexpr const char* MarkerModelProduct = "MQT-0140A";
constexpr const char* OtherModelProduct = "MQT-0150A";

// The update-replies input takes the marker model when byte 0's upper five bits equal a
// five-bit hash of the replies after it. Nearly every mutation of the replies draws the
// model anew, so about one input in thirty-two runs the marker gate's image scan (which
// costs several times a whole update of the other model) however often the fuzzer picks
// marker-model inputs from its corpus for their rarer coverage. Seeds choose their model
// by setting byte 0 with ModelByte. (input_model.cpp: its comparisons are not traced, so
// the fuzzer is not steered towards satisfying the hash.)
bool TakesMarkerModel(const std::uint8_t* data, std::size_t size);
// Byte 0 for replies with the flags of bits 0 to 2 (lowBits) and the model wanted.
std::uint8_t ModelByte(std::uint8_t lowBits, bool markerModel, const std::uint8_t* replies, std::size_t size);

// INQUIRY data of a drive that fits the sample package of that product (vendor "HUZO",
// revision "1.00", vendor code "BA"), as the simulated drive answers.
void FittingInquiry(std::uint8_t* reply, std::uint32_t length, const char* product = MarkerModelProduct);

// Checks every key the program opens: the device key of the drive (prefix "Enum\SCSI\"
// and one non-empty name without separators or control characters, at most 35
// characters in all) and instance keys listed below it.
class CheckingRegistry : public RegistryAccess {
public:
    explicit CheckingRegistry(RegistryAccess& inner) : inner_(inner) {}
    bool OpenKey(const char* path) override;
    bool OpenSubKey(const char* name) override;
    int SubKeyNames(char* names, std::size_t size) override;
    bool ReadString(const char* name, char* text, std::size_t size) override;
    BinaryRead ReadBinary(const char* name, std::uint8_t* data, std::size_t size) override;
    bool WriteBinary(const char* name, const std::uint8_t* data, std::size_t size) override;
    void CloseKey() override;

    // The only device key the program may open; empty: any well-formed one.
    std::string allowedPath;
    int opens = 0;

private:
    RegistryAccess& inner_;
    std::vector<std::string> listed_;
};

// True when path is "Enum\SCSI\" and one well-formed key name.
bool WellFormedDeviceKeyPath(const char* path);

// The simulated platform on a virtual clock, with devices whose answers come from a
// ReplyScript. Until scripted is set, every command gets the answer of a fitting drive
// (INQUIRY: FittingInquiry; everything else GOOD without data), so start-up can list it.
class ScriptedPlatform : public sim::SimPlatform {
public:
    ScriptedPlatform(bool nt, int devices);
    ~ScriptedPlatform() override;

    DeviceCall Call();
    void* GetProcAddress(LibraryHandle library, const char* name) override;
    RegistryAccess* Registry() override { return &checkingRegistry; }

    // Runs one command: fills the reply and returns the answer.
    ReplyScript::Answer Answer(const std::uint8_t cdb[12], std::uint8_t* buffer, std::uint32_t length,
                               std::uint8_t direction);

    ReplyScript script;
    bool scripted = false;
    const char* fittingProduct = MarkerModelProduct;
    int devices;
    std::vector<SentCommand> sent;
    int aborts = 0;
    CheckingRegistry checkingRegistry;
};

// The sample package of the tests with its banks cut short (designMarker: its bank 0
// carries the design marker), as slot 1 and slot 2 bytes, for the marker model or the
// other one.
struct SamplePackage {
    std::vector<std::uint8_t> slot1;
    std::vector<std::uint8_t> slot2;
    PackageSlots Slots() const { return PackageSlots{slot1.data(), slot2.data()}; }
};
const SamplePackage& Sample(bool designMarker, bool markerModel = true);

// A command line from the input: the arguments separated by NUL bytes, at most
// MaxArguments of them (none for an empty input).
inline constexpr std::size_t MaxArguments = 32;
std::vector<std::string> Arguments(const std::uint8_t* data, std::size_t size);

}  // namespace huzo::fuzz
