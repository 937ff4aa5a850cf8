/*
 * Turns the list of drives the user may not open into the start-up dialog's text in the caller's
 * buffer: a heading, a reason for each named drive, a line counting the drives past
 * RightsNoticeDrives, then one piece of advice for each distinct cause and group. TextBuffer does
 * all the appending, printf-style, and drops whatever no longer fits.
 */
#include "app/window/rights_notice.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace huzo {

namespace {

// Appends to a fixed buffer, keeping it terminated; what does not fit is dropped.
class TextBuffer {
public:
    TextBuffer(char* text, std::size_t size) : text_(text), size_(size) {
        if (size_ > 0) text_[0] = '\0';
    }
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // Returns once only the terminator would fit, so a full buffer, or one of size 0, is never
        // written.
        if (used_ + 1 >= size_) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text_ + used_, size_ - used_, format, args);
        va_end(args);
        // vsnprintf reports the length it wanted, not what it wrote; strlen takes the length after
        // the cut, so used_ stays below size_.
        if (n > 0) used_ = std::strlen(text_);
    }

private:
    char* text_;
    std::size_t size_;
    std::size_t used_ = 0;
};

void AddReason(TextBuffer& out, const DeniedDevice& device) {
    switch (device.Cause) {
    case DeniedCause::NotInOwnerGroup:
        out.Add("you are not in the group \"%s\" that owns it.", device.Group);
        break;
    case DeniedCause::GroupNotInSession:
        out.Add("you were added to the group \"%s\", but this session began before that.", device.Group);
        break;
    case DeniedCause::NoSeatAccess:
        out.Add("it is given to the user at the computer's own seat, and this session has no seat "
                "access (a remote session, or one switched away from).");
        break;
    case DeniedCause::NoRights:
        out.Add("its rights allow no reading and writing, not even to the group \"%s\".", device.Group);
        break;
    }
}

void AddAdvice(TextBuffer& out, const DeniedDevice& device) {
    switch (device.Cause) {
    case DeniedCause::NotInOwnerGroup:
        out.Add("- Ask an administrator to add you to the group \"%s\" (sudo usermod -aG %s %s), "
                "then log out and back in.",
                device.Group, device.Group, device.User);
        break;
    case DeniedCause::GroupNotInSession:
        out.Add("- Log out and back in, so that the group \"%s\" takes effect.", device.Group);
        break;
    case DeniedCause::NoSeatAccess:
        out.Add("- Start HUZOFlash in the desktop session at the computer itself, "
                "or ask an administrator to add you to the group \"%s\".",
                device.Group);
        break;
    case DeniedCause::NoRights:
        out.Add("- Ask an administrator to give the group \"%s\" read and write access to the drive.",
                device.Group);
        break;
    }
}

// Groups are compared by their text with strcmp.
bool SameAdvice(const DeniedDevice& a, const DeniedDevice& b) {
    return a.Cause == b.Cause && std::strcmp(a.Group, b.Group) == 0;
}

}  // namespace

void RightsNoticeText(const DeniedDevice* devices, int count, char* text, std::size_t size) {
    TextBuffer out(text, size);
    // Example: with 11 refused drives, the first 8 are named, the reasons end with "... and 3
    // more.", and only those 8 are considered for advice.
    const int named = count < RightsNoticeDrives ? count : RightsNoticeDrives;
    // Any count but 1, zero included, reads "drives".
    out.Add("Can't open the optical drive%s (permission denied):\n", count == 1 ? "" : "s");
    for (int i = 0; i < named; ++i) {
        out.Add("\n%s: ", devices[i].Path);
        AddReason(out, devices[i]);
    }
    if (count > named) out.Add("\n... and %d more.", count - named);
    out.Add("\n\nWhat to do:");
    for (int i = 0; i < named; ++i) {
        bool given = false;
        // Advice already given for an earlier named drive with the same cause and group is
        // skipped, so two drives both refused for the group "cdrom" get one line.
        for (int j = 0; j < i && !given; ++j) given = SameAdvice(devices[i], devices[j]);
        if (given) continue;
        out.Add("\n");
        AddAdvice(out, devices[i]);
    }
    out.Add("\n\nThen start HUZOFlash again.");
}

}  // namespace huzo
