// Process-wide flags of the update, all false at start.
#pragma once

namespace huzo {

struct UpdateFlags {
    bool DvdRomOnly = false;
    bool ComboDrive = false;
    bool DvdWriter = false;
    bool WSeriesLate = false;
    bool MarkerModel = false;   // never cleared once set
    bool DesignMarker = false;  // never cleared once set
    bool CloseOnPaint = false;
};

}  // namespace huzo
