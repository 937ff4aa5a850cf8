// Class names and control identifiers of the Win32 main window, shared with the test
// driver that finds the window and presses its buttons from another process.
#pragma once

namespace huzo::ui::win32 {

inline constexpr const char* MainWindowClass = "TForm1";
inline constexpr const char* ApplicationWindowClass = "TApplication";

// Identifiers above the dialog manager's IDOK and IDCANCEL, which Enter and Esc produce.
enum ControlId : int {
    IdSelDevice = 101,
    IdEdit1 = 102,
    IdListBox1 = 103,
    IdBitBtn2 = 104,  // Start
    IdBitBtn3 = 105,  // Exit
    IdStatusBar1 = 106,
    IdProgressBar1 = 107,
    IdGroupBox1 = 108,
    IdGroupBox2 = 109,
    IdSelectFile = 110,  // the "..." button beside Edit1 that chooses a firmware file
};

// Resource number of the program icon (the program's first icon, which the shell shows).
inline constexpr int MainIconResource = 1;

}  // namespace huzo::ui::win32
