// The parameter-area descriptor and the flash reads of RefreshParameterArea: whatever the
// drive reports, the refresh reads and writes only inside the bank it names, compares
// before it writes, and rewrites the whole area from its start.
//
// A descriptor that never came or came back short ends the step (and the update) with
// nothing else sent.
//
// Input: byte 0 bit 0: the drive is DVD-ROM only (the other flash-read variant). The rest
// answers every command (fuzz_support.h): first the descriptor, then the reads.
#include "app/window/form1.h"
#include "fuzz_support.h"
#include "ui/headless/headless_window.h"
#include "update/parameter_area.h"

#include <cstring>
#include <memory>

using namespace huzo;

namespace {

struct Setup {
    fuzz::ScriptedPlatform platform{true, 1};
    ui::HeadlessWindow window;
    ui::ScriptedDialogs dialogs;
    TAtapi atapi{platform, dialogs, platform.Call()};
    TForm1 form{atapi, platform, window, dialogs, fuzz::Sample(false).Slots()};
    Setup() {
        dialogs.answers.push_back(ui::BoxAnswer::Ok);
        form.FormCreate();
        platform.scripted = true;
    }
};

std::uint16_t Word(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup* setup = new Setup;  // one program, many refreshes: the step keeps no state
    if (size == 0) return 0;
    fuzz::ScriptedPlatform& platform = setup->platform;
    setup->form.flags.DvdRomOnly = (data[0] & 1) != 0;
    platform.sent.clear();
    platform.script.Reset(data + 1, size - 1);

    const bool refreshed = RefreshParameterArea(setup->form);

    const auto& sent = platform.sent;
    FUZZ_CHECK(!sent.empty());
    // The refresh fails where the descriptor got no answer (no reply, or the call itself
    // failed) or came back short: nothing follows it then. Otherwise it fails only where an
    // area write got no answer: that write is the last command sent.
    const auto unanswered = [](const fuzz::SentCommand& c) {
        return c.kind == static_cast<int>(fuzz::ReplyScript::Kind::CallFails) ||
               c.kind == static_cast<int>(fuzz::ReplyScript::Kind::NoAnswer);
    };
    FUZZ_CHECK(sent[0].cdb[5] == 0xA3 && sent[0].length == 16);
    const bool descriptorFailed =
        unanswered(sent[0]) ||
        (sent[0].kind == static_cast<int>(fuzz::ReplyScript::Kind::Good) && sent[0].moved < sent[0].length);
    if (descriptorFailed) {
        FUZZ_CHECK(!refreshed && sent.size() == 1);
        return 0;
    }
    if (!refreshed) FUZZ_CHECK(sent.back().cdb[5] == 0xA2 && unanswered(sent.back()));
    // What the step saw: the whole descriptor (a refused one is no area).
    const std::uint8_t* d = sent[0].reply;
    const bool refused = sent[0].kind != static_cast<int>(fuzz::ReplyScript::Kind::Good);
    const std::uint32_t start = Word(d + 5), length = Word(d + 7);
    const std::uint32_t span = (length + 127) / 128 * 128;
    const bool refreshes = !refused && d[0] == 0x55 && d[1] == 0xDD && d[4] < 8 && length != 0 &&
                           start + span <= 0x10000;
    if (!refreshes) {
        FUZZ_CHECK(sent.size() == 1);
        return 0;
    }
    const std::uint8_t bank = d[4];
    const std::uint8_t readPage = setup->form.flags.DvdRomOnly ? 0x32 : 0x38;
    std::size_t i = 1;
    std::uint32_t address = start;
    for (; i < sent.size() && sent[i].cdb[5] != 0xA2; ++i, address += 256) {
        const fuzz::SentCommand& read = sent[i];
        FUZZ_CHECK(read.cdb[2] == readPage && read.length == 256 && Word(read.cdb + 6) == address);
        FUZZ_CHECK((readPage == 0x32 ? read.cdb[8] : read.cdb[9]) == bank);
        FUZZ_CHECK(address < start + length);
    }
    const std::size_t writes = sent.size() - i;
    FUZZ_CHECK(writes == 0 || writes == span / 128 || (!refreshed && writes < span / 128));
    for (std::uint32_t k = 0; i < sent.size(); ++i, ++k) {
        const fuzz::SentCommand& write = sent[i];
        FUZZ_CHECK(write.cdb[5] == 0xA2 && write.cdb[7] == bank && write.cdb[11] == 128 && write.length == 128);
        FUZZ_CHECK(Word(write.cdb + 8) == start + 128 * k);
    }
    return 0;
}
