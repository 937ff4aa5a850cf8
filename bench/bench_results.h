// The figures the program's last two lines report, filled in by the benchmarks that
// measure them (negative: not measured in this run).
#pragma once

namespace huzo::bench {

struct FinalFigures {
    double updateWallOverFloor = -1;   // real-clock update: wall time / (designed waits + drive time)
    double markerScanOverLiteral = -1; // marker scan / literal loop, medians of paired runs
};

FinalFigures& Figures();

}  // namespace huzo::bench
