// Finding package slots in a span of bytes: a package file (one slot), or a whole program
// image of this program (any build, any system) that carries its slots among its code and
// data.
#pragma once

#include "package/package.h"

#include <cstddef>
#include <cstdint>

namespace huzo {

// The largest file read where a package or a program image carrying packages is
// expected. The largest valid input is a program image: measured, the Linux
// huzoflash of the developer build with debug information is about 30 MB (the released,
// stripped one about 1.5 MB), huzoflash.exe about 4 MB (32-bit) and 5 MB (64-bit). 64 MB
// leaves room for a build with more debug information; anything larger (a disc image, a
// device node that never ends) is refused unread, not read into memory.
inline constexpr std::size_t PackageFileMaxBytes = std::size_t{64} << 20;

// True when the PackageSlotSize bytes at slot carry a package header: the magic, a header
// within the limits, one to eight banks in use, a non-empty bank 0 and no size given for a
// bank beyond the count. Whether the banks add up to the checksum is not looked at here:
// a damaged package is still a package, and is reported as damaged.
bool SlotHeaderAt(const std::uint8_t* slot);

// The packages found in a span, in the order they appear. A header is looked for at every
// offset from which a whole slot fits in the span; the bytes of a slot found are not
// searched again, so a copy of the magic inside a bank is no package. At most two are
// kept: the program has two slots, and the first two found take their places.
struct FoundPackages {
    int count = 0;
    std::size_t offset[2] = {};
};
FoundPackages FindPackages(const std::uint8_t* data, std::size_t size);

// The slots the program uses for what was found: slot 1 the first package, slot 2 the
// second or none. Empty when nothing was found.
PackageSlots SlotsOf(const std::uint8_t* data, const FoundPackages& found);

}  // namespace huzo
