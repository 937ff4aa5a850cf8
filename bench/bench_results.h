// The figures the program's last two lines report, filled in by the benchmarks that
// measure them (negative: not measured in this run).
#pragma once

namespace huzo::bench {

struct FinalFigures {
    double updateWallOverFloor = -1;   // real-clock update: wall time / (designed waits + drive time)
    double markerScanOverLiteral = -1; // marker scan / literal loop, medians of paired runs
    // Real-clock update, per back end (0: SG_IO, 1: ASPI): the longest time between two
    // message passes over the whole update, and within the fixed waits, in milliseconds.
    double uiGapMs[2] = {-1, -1};
    double uiGapInFixedWaitsMs[2] = {-1, -1};
    // Real-clock copy of the drive's firmware (SG_IO): wall time / the drive's time for its
    // commands, and the longest time between two message passes, in milliseconds.
    double copyWallOverDrive = -1;
    double copyUiGapMs = -1;
};

FinalFigures& Figures();

}  // namespace huzo::bench
