// ExecuteCommand and the parts of the transport shared by every system.
#include "drive/tatapi.h"

#include <cstdio>
#include <cstring>

namespace huzo {

std::uint8_t TAtapi::ExecuteCommand(const CommandBlock& block, std::uint8_t* buffer,
                                    std::uint32_t length, std::uint8_t direction) {
    // The window passes messages while a command is under way (the wait for an ASPI
    // completion, a device call on the command thread). Whatever a message might try to
    // send then is refused, untouched, before it reaches the drive or the request areas the
    // command under way is using: its status is the transport's failure, and the state of
    // the command under way (its sense, whether it was answered) stays as that command
    // leaves it.
    if (commandUnderWay_) return IsNT ? 0 : SS_ERR;
    const CommandUnderWay underWay(commandUnderWay_);
    // Commands that end at once make no pass of their own: a run of them gets one here when
    // it is due (anything it tries to send is refused, as above).
    platform_.PassIfDue();
    if (observer_ != nullptr && !observer_->BeforeCommand(block, direction, length)) return 0;
    const std::uint8_t status = SendCommandBlock(block, buffer, length, direction);
    if (observer_ != nullptr) observer_->AfterCommand(block, buffer, length, direction, status, LastSense());
    return status;
}

std::uint8_t TAtapi::SendCommandBlock(const CommandBlock& block, std::uint8_t* buffer,
                                      std::uint32_t length, std::uint8_t direction) {
    if (IsNT) {
        std::uint8_t dataIn = PassThroughNoData;
        if (direction == DirIn) dataIn = PassThroughDataIn;
        else if (direction == DirOut) dataIn = PassThroughDataOut;
        return ExecutePassThrough(block, buffer, length, dataIn);
    }
    return ExecuteAspi(block, buffer, length, direction);
}

std::uint8_t TAtapi::ExecutePassThrough(const CommandBlock& block, std::uint8_t* buffer,
                                        std::uint32_t length, std::uint8_t dataIn) {
    std::memset(&PassThroughBlock, 0, sizeof PassThroughBlock);
    ScsiPassThroughDirect& sptd = PassThroughBlock.Sptd;
    sptd.Length = sizeof(ScsiPassThroughDirect);
    sptd.CdbLength = 12;
    sptd.SenseInfoLength = 24;
    sptd.DataIn = dataIn;
    sptd.DataTransferLength = length;
    sptd.TimeOutValue = 60;  // seconds
    sptd.DataBuffer = buffer;
    sptd.SenseInfoOffset = offsetof(PassThroughBlockLayout, SenseBuffer);
    std::memcpy(sptd.Cdb, block.bytes, sizeof block.bytes);

    lastUnanswered_ = false;
    lastShort_ = false;
    lastGone_ = false;
    // The system call may take long (a bank write, a drive that lets it run into its
    // time-out): the window stays alive meanwhile.
    struct Job {
        TAtapi* atapi;
        DeviceCallError error;
        DeviceCallOutcome outcome;
    } job{this, {}, DeviceCallOutcome::Failed};
    platform_.RunKeepingWindowAlive(
        [](void* context) {
            Job& j = *static_cast<Job*>(context);
            j.outcome = j.atapi->DevicePassThrough(j.error);
        },
        &job);
    const DeviceCallError& error = job.error;
    switch (job.outcome) {
    case DeviceCallOutcome::Failed:
        lastUnanswered_ = true;
        // A drive that has gone answers every command alike: its error is shown once an update.
        if (error.gone) {
            lastGone_ = true;
            if (inUpdate_ && goneShown_) return 0;
            goneShown_ = goneShown_ || inUpdate_;
        }
        if (error.text[0] != '\0') {
            char message[sizeof error.text + 2];
            std::snprintf(message, sizeof message, "%s\n", error.text);
            dialogs_.ShowMessage(message);
        } else {
            ShowSystemError(error.code);
        }
        return 0;
    case DeviceCallOutcome::TransportError:
        if (sptd.ScsiStatus != 0) return sptd.ScsiStatus;
        // No answer: a success only where the drive is expected to reset or be busy.
        lastUnanswered_ = true;
        return driveMayReset_ > 0 ? 1 : 0;
    case DeviceCallOutcome::Completed:
        break;
    }
    if (sptd.ScsiStatus != 0) return sptd.ScsiStatus;
    // The back end leaves in DataTransferLength what was moved. A drive that took only part
    // of a write did not do what was asked: the command fails, nothing is shown, and the
    // step that sent it says so in its own line.
    if (dataIn != PassThroughNoData && sptd.DataTransferLength < length) {
        lastShort_ = true;
        if (dataIn == PassThroughDataOut) return 0;
    }
    return 1;
}

std::uint8_t TAtapi::WholeReply(std::uint8_t status) const {
    if (status != 1 || !lastShort_) return status;
    return IsNT ? 0 : SS_ERR;
}

SenseTriple TAtapi::LastSense() const {
    SenseTriple sense;
    if (IsNT) {
        sense.key = PassThroughBlock.SenseBuffer[2];
        sense.asc = PassThroughBlock.SenseBuffer[12];
        sense.ascq = PassThroughBlock.SenseBuffer[13];
    } else if (RequestRecord != nullptr && !aspiRetired_) {
        sense.key = RequestRecord->SenseArea[2];
        sense.asc = RequestRecord->SenseArea[12];
        sense.ascq = RequestRecord->SenseArea[13];
    }
    return sense;
}

std::uint8_t TAtapi::LastTargetStatus() const {
    return RequestRecord != nullptr && !aspiRetired_ ? RequestRecord->SRB_TargStat : 0;
}

void TAtapi::ShowSystemError(std::uint32_t code) {
    char text[80];
    char message[120];
    std::uint32_t formatError = 0;
    if (platform_.SystemErrorText(code, text, sizeof text, formatError)) {
        std::snprintf(message, sizeof message, "%s\n", text);
    } else {
        std::snprintf(message, sizeof message, "Format message failed.  Error: %d\n",
                      static_cast<int>(formatError));
    }
    dialogs_.ShowMessage(message);
}

}  // namespace huzo
