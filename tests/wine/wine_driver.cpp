// The test driver of the end-to-end runs: a Win32 console program that finds the
// program's windows and works them with window messages, the way a user would with the
// mouse (keyboard tools on a bare X server do not reach Wine's windows).
//
// Steps, run in order; the first that fails ends the driver with exit code 1:
//   timeout SECONDS          waits below give up after this long (default 60)
//   window                   wait for the main window to be shown
//   box CAPTION ok|cancel [text=TEXT]
//                            wait for a message box with this caption, check that its
//                            text contains TEXT, answer it and wait until it is gone
//   nobox                    fail if a message box is showing now
//   start                    wait until Start is enabled, then press it
//   clickstart               press Start at once, enabled or not: what a second click
//                            that reached the window during an update would send
//   exit                     wait until Exit is enabled, then press it
//   waitlog LINE             wait until the log holds LINE (fails early when a message
//                            box turns up meanwhile, naming it)
//   title TEXT               the window title is TEXT
//   apptitle TEXT            the application window (the taskbar button) says TEXT
//   edit TEXT                the identity field shows TEXT
//   status TEXT              the status bar shows TEXT
//   items N                  the drive list holds N items
//   enabled start|exit|list|file yes|no
//                            wait until the control is (not) enabled
//   log                      print the log lines
//   nolog LINE               the log does not hold LINE
//   count LINE N             the log holds LINE exactly N times
//   openfile                 click the "..." button beside Edit1 (BM_CLICK on the button,
//                            as a mouse click reaches it) and wait for the Open dialog
//   filename PATH            type PATH into the Open dialog's file name field
//   pressopen                click the Open dialog's Open button and wait until it closes
//   choose PATH              openfile, filename PATH, pressopen
//   quiet SECONDS            for this long no box shows and the main window stays
//   selected TEXT            the drive list's selected item is TEXT
//   drop PATH                drop PATH on the main window as the shell does (WM_DROPFILES
//                            with the file list in the program's own memory) and wait
//                            until the window has taken the message (or a box shows)
//   queryend                 wait for the unattended mode's hidden window, then ask it
//                            whether the session may end (WM_QUERYENDSESSION) until it
//                            says no; fails when the window goes before it ever does
//   gone                     wait until the main window no longer exists
//   windows N                exactly N main windows exist
//   regseed KEY REVISION BYTE   HKLM\KEY\0000 with RevisionLevel and a 1-byte
//                            AutoInsertNotification (the test's own key)
//   regexpect KEY BYTE       HKLM\KEY\0000's AutoInsertNotification is BYTE
//   regdelete KEY            removes HKLM\KEY and everything below it
#include "platform/win32/win32_session_window.h"
#include "platform/win32/windows_api.h"
#include "ui/win32/control_ids.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace huzo::ui::win32;

int timeoutSeconds = 60;
constexpr UINT SendTimeoutMs = 5000;
constexpr DWORD PollMs = 50;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "wine_driver: FAILED: %s\n", what.c_str());
    std::fflush(stderr);
    std::exit(1);
}

void Say(const std::string& what) {
    std::printf("%s\n", what.c_str());
    std::fflush(stdout);
}

// Sends a message to another process's window without hanging when it is busy: the
// program's thread runs the update inside a button handler and answers between commands.
bool Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    DWORD_PTR answer = 0;
    if (!::SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, SendTimeoutMs, &answer))
        return false;
    result = static_cast<LRESULT>(answer);
    return true;
}

std::string WindowText(HWND window) {
    char text[1024] = {};
    LRESULT length = 0;
    if (!Ask(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), length)) return {};
    return text;
}

HWND MainWindow() {
    HWND window = ::FindWindowA(MainWindowClass, nullptr);
    return window != nullptr && ::IsWindowVisible(window) ? window : nullptr;
}

HWND Child(HWND main, int id) {
    if (id == IdProgressBar1) return ::GetDlgItem(::GetDlgItem(main, IdStatusBar1), id);
    return ::GetDlgItem(main, id);
}

struct Box {
    HWND window = nullptr;
    std::string caption;
    std::string text;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM context) {
    char className[64] = {};
    ::GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") == 0 && ::IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
}

std::vector<Box> Boxes() {
    std::vector<HWND> windows;
    ::EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&windows));
    std::vector<Box> boxes;
    for (HWND window : windows) {
        Box box;
        box.window = window;
        char caption[256] = {};
        ::GetWindowTextA(window, caption, sizeof caption);
        box.caption = caption;
        // The message text is the box's static control 0xFFFF.
        if (HWND text = ::GetDlgItem(window, 0xFFFF)) box.text = WindowText(text);
        boxes.push_back(box);
    }
    return boxes;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// Waits until check() is true; fails with what after the time-out.
template <typename Check>
void WaitFor(const std::string& what, Check check) {
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutSeconds) * 1000;
    while (!check()) {
        if (::GetTickCount64() > end) Fail("timed out waiting for " + what);
        ::Sleep(PollMs);
    }
}

HWND WaitMainWindow() {
    HWND main = nullptr;
    WaitFor("the main window", [&] { return (main = MainWindow()) != nullptr; });
    return main;
}

// The list's lines, asked for in UTF-16: Wine hands list-box text across processes
// unconverted, so the ANSI request would get wide characters.
std::vector<std::string> LogLines(HWND main) {
    std::vector<std::string> lines;
    HWND list = Child(main, IdListBox1);
    LRESULT count = 0;
    if (list == nullptr || !Ask(list, LB_GETCOUNT, 0, 0, count)) return lines;
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t wide[512] = {};
        LRESULT length = 0;
        if (!Ask(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0, length) || length < 0 ||
            length >= static_cast<LRESULT>(std::size(wide)))
            break;
        DWORD_PTR answer = 0;
        if (!::SendMessageTimeoutW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide),
                                   SMTO_NORMAL, SendTimeoutMs, &answer))
            break;
        char line[1024] = {};
        ::WideCharToMultiByte(CP_ACP, 0, wide, -1, line, sizeof line, nullptr, nullptr);
        lines.emplace_back(line);
    }
    return lines;
}

void Press(int id, const char* name) {
    HWND main = WaitMainWindow();
    HWND button = Child(main, id);
    if (button == nullptr) Fail(std::string("no ") + name + " button");
    WaitFor(std::string(name) + " to be enabled", [&] { return ::IsWindowEnabled(button) != FALSE; });
    // What a click on the button sends to its window; posted, because the handler runs
    // the whole update before it returns.
    if (!::PostMessageA(main, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)))
        Fail(std::string("could not press ") + name);
    Say(std::string("pressed ") + name);
}

// Asks the unattended mode's hidden window, as the system does before a session ends.
void QueryEnd() {
    HWND window = nullptr;
    WaitFor("the session window", [&] { return (window = ::FindWindowA(huzo::SessionWindowClass, nullptr)) != nullptr; });
    Say("session window found");
    int asked = 0;
    WaitFor("the session window to refuse the session's end", [&] {
        LRESULT answer = TRUE;
        if (!Ask(window, WM_QUERYENDSESSION, 0, 0, answer)) {
            if (!::IsWindow(window)) Fail("the session window went away without refusing the session's end");
            return false;
        }
        ++asked;
        return answer == FALSE;
    });
    Say("session end refused (asked " + std::to_string(asked) + " times)");
}

void AnswerBox(const std::string& caption, const std::string& answer, const std::string& text) {
    Box found;
    WaitFor("a box \"" + caption + "\"", [&] {
        for (const Box& box : Boxes())
            if (box.caption == caption) {
                found = box;
                return true;
            }
        return false;
    });
    Say("box: " + found.caption + " | " + Escaped(found.text) + " -> " + answer);
    if (!text.empty() && found.text.find(text) == std::string::npos)
        Fail("box \"" + caption + "\" says \"" + Escaped(found.text) + "\", expected \"" + text + "\"");
    const int id = answer == "ok" ? IDOK : IDCANCEL;
    ::PostMessageA(found.window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(found.window, id)));
    WaitFor("the box \"" + caption + "\" to close", [&] { return !::IsWindow(found.window) || !::IsWindowVisible(found.window); });
}

bool HasLine(HWND main, const std::string& wanted) {
    for (const std::string& line : LogLines(main))
        if (line == wanted) return true;
    return false;
}

void WaitLog(const std::string& wanted) {
    HWND main = WaitMainWindow();
    WaitFor("log line \"" + wanted + "\"", [&] {
        if (HasLine(main, wanted)) return true;
        const std::vector<Box> boxes = Boxes();
        if (boxes.empty()) return false;
        // The line may have come just before the box: look once more.
        if (HasLine(main, wanted)) return true;
        for (const std::string& line : LogLines(main)) Say("log: " + line);
        Fail("box \"" + boxes[0].caption + "\" (" + Escaped(boxes[0].text) +
             ") while waiting for log line \"" + wanted + "\"");
    });
    Say("log reached: " + wanted);
}

void Expect(const std::string& what, const std::string& actual, const std::string& wanted) {
    if (actual != wanted) Fail(what + " is \"" + actual + "\", expected \"" + wanted + "\"");
    Say(what + ": " + actual);
}

BOOL CALLBACK CountMain(HWND window, LPARAM context) {
    char className[64] = {};
    ::GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, MainWindowClass) == 0) ++*reinterpret_cast<int*>(context);
    return TRUE;
}

// The Open dialog of the "..." button: a dialog of the program's process captioned
// "Select File".
HWND OpenDialog(HWND main) {
    DWORD program = 0;
    ::GetWindowThreadProcessId(main, &program);
    for (const Box& box : Boxes()) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(box.window, &owner);
        if (owner == program && box.caption == "Select File") return box.window;
    }
    return nullptr;
}

// Clicks a button of another process as the mouse does: BM_CLICK makes the button itself
// send its BN_CLICKED to its parent. Posted, because the handler may run a modal dialog.
void Click(HWND button, const std::string& name) {
    if (!::PostMessageA(button, BM_CLICK, 0, 0)) Fail("could not click " + name);
}

HWND WaitOpenDialog(HWND main) {
    HWND dialog = nullptr;
    WaitFor("the Open dialog", [&] { return (dialog = OpenDialog(main)) != nullptr; });
    return dialog;
}

void OpenFileDialog() {
    HWND main = WaitMainWindow();
    HWND button = Child(main, IdSelectFile);
    if (button == nullptr) Fail("no file button beside Edit1");
    WaitFor("the file button to be enabled", [&] { return ::IsWindowEnabled(button) != FALSE; });
    Click(button, "the file button");
    WaitOpenDialog(main);
    Say("Open dialog shown");
}

void TypeFileName(const std::string& path) {
    HWND dialog = WaitOpenDialog(WaitMainWindow());
    // The name field: edt1 in the older dialogs, the combo box cmb13 in the later ones.
    HWND name = ::GetDlgItem(dialog, 0x480);
    if (name == nullptr) name = ::GetDlgItem(dialog, 0x47C);
    if (name == nullptr) Fail("no file name field in the Open dialog");
    LRESULT set = 0;
    if (!Ask(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), set) || !set)
        Fail("could not type the file name into the Open dialog");
    Say("typed " + path);
}

void PressOpen() {
    HWND dialog = WaitOpenDialog(WaitMainWindow());
    HWND open = ::GetDlgItem(dialog, IDOK);
    if (open == nullptr) Fail("no Open button in the Open dialog");
    Click(open, "Open");
    WaitFor("the Open dialog to close", [&] { return !::IsWindow(dialog) || !::IsWindowVisible(dialog); });
    Say("pressed Open");
}

// Nothing happens for a while: no box shows and the main window stays. A box that
// follows one just answered comes within moments, even on an emulated processor.
void Quiet(int seconds) {
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (::GetTickCount64() < end) {
        const std::vector<Box> boxes = Boxes();
        if (!boxes.empty()) Fail("unexpected box \"" + boxes[0].caption + "\": " + Escaped(boxes[0].text));
        if (MainWindow() == nullptr) Fail("the main window went away");
        ::Sleep(PollMs);
    }
    Say("quiet for " + std::to_string(seconds) + " s");
}

// The drive list's selected item, asked for in UTF-16 as the log's lines are.
std::string SelectedItem(HWND main) {
    HWND combo = Child(main, IdSelDevice);
    LRESULT index = CB_ERR;
    if (combo == nullptr || !Ask(combo, CB_GETCURSEL, 0, 0, index) || index < 0) return "(none)";
    LRESULT length = 0;
    wchar_t wide[512] = {};
    if (!Ask(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0, length) || length < 0 ||
        length >= static_cast<LRESULT>(std::size(wide)))
        return "(unreadable)";
    DWORD_PTR answer = 0;
    if (!::SendMessageTimeoutW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(wide),
                               SMTO_NORMAL, SendTimeoutMs, &answer))
        return "(unreadable)";
    char text[1024] = {};
    ::WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// What the shell hands a window that accepts files: a DROPFILES block followed by the
// names, in memory of the receiving process (a fixed block, which DragQueryFile reads
// as is).
void Drop(const std::string& path) {
    HWND main = WaitMainWindow();
    DWORD program = 0;
    ::GetWindowThreadProcessId(main, &program);
    const HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, program);
    if (process == nullptr) Fail("cannot open the program's process");
    std::vector<char> block(sizeof(DROPFILES) + path.size() + 2, '\0');
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = FALSE;
    std::memcpy(block.data(), &header, sizeof header);
    std::memcpy(block.data() + sizeof header, path.c_str(), path.size());
    void* remote = ::VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote == nullptr || !::WriteProcessMemory(process, remote, block.data(), block.size(), nullptr))
        Fail("cannot put the dropped file's name into the program");
    ::CloseHandle(process);
    // Sent, so that the step ends once the window has handled it; a box it shows keeps the
    // answer back, and is then there for the next step.
    LRESULT ignored = 0;
    if (!Ask(main, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0, ignored) && Boxes().empty())
        Fail("the window did not take the dropped file");
    Say("dropped " + path);
}

std::string InstanceKey(const std::string& key) {
    return key + "\\0000";
}

void RegSeed(const std::string& key, const std::string& revision, int value) {
    HKEY handle = nullptr;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, InstanceKey(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &handle, nullptr) != ERROR_SUCCESS)
        Fail("cannot create HKLM\\" + InstanceKey(key));
    const BYTE byte = static_cast<BYTE>(value);
    ::RegSetValueExA(handle, "RevisionLevel", 0, REG_SZ, reinterpret_cast<const BYTE*>(revision.c_str()),
                     static_cast<DWORD>(revision.size() + 1));
    ::RegSetValueExA(handle, "AutoInsertNotification", 0, REG_BINARY, &byte, 1);
    ::RegCloseKey(handle);
    Say("seeded HKLM\\" + InstanceKey(key) + " RevisionLevel=" + revision +
        " AutoInsertNotification=" + std::to_string(value));
}

void RegExpect(const std::string& key, int wanted) {
    HKEY handle = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, InstanceKey(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        Fail("no key HKLM\\" + InstanceKey(key));
    BYTE data[8] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    const LONG result = ::RegQueryValueExA(handle, "AutoInsertNotification", nullptr, &type, data, &size);
    ::RegCloseKey(handle);
    if (result != ERROR_SUCCESS) Fail("no AutoInsertNotification under HKLM\\" + InstanceKey(key));
    if (type != REG_BINARY || size != 1) Fail("AutoInsertNotification is not one binary byte");
    if (data[0] != wanted)
        Fail("AutoInsertNotification is " + std::to_string(data[0]) + ", expected " + std::to_string(wanted));
    Say("AutoInsertNotification: " + std::to_string(data[0]));
}

void RegDelete(const std::string& key) {
    const LONG result = ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    Say("removed HKLM\\" + key);
}

bool YesNo(const std::string& word) {
    if (word == "yes") return true;
    if (word == "no") return false;
    Fail("expected yes or no, got " + word);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t at = 0;
    auto next = [&](const char* what) -> std::string {
        if (at >= args.size()) Fail(std::string("missing ") + what);
        return args[at++];
    };
    while (at < args.size()) {
        const std::string step = args[at++];
        if (step == "timeout") {
            timeoutSeconds = std::atoi(next("seconds").c_str());
        } else if (step == "window") {
            HWND main = WaitMainWindow();
            Say("window: " + WindowText(main));
        } else if (step == "box") {
            const std::string caption = next("caption");
            const std::string answer = next("answer");
            if (answer != "ok" && answer != "cancel") Fail("answer must be ok or cancel");
            std::string text;
            if (at < args.size() && args[at].rfind("text=", 0) == 0) text = args[at++].substr(5);
            AnswerBox(caption, answer, text);
        } else if (step == "nobox") {
            const std::vector<Box> boxes = Boxes();
            if (!boxes.empty()) Fail("unexpected box \"" + boxes[0].caption + "\": " + Escaped(boxes[0].text));
            Say("no box");
        } else if (step == "start") {
            Press(IdBitBtn2, "Start");
        } else if (step == "clickstart") {
            HWND main = WaitMainWindow();
            HWND button = Child(main, IdBitBtn2);
            if (button == nullptr ||
                !::PostMessageA(main, WM_COMMAND, MAKEWPARAM(IdBitBtn2, BN_CLICKED), reinterpret_cast<LPARAM>(button)))
                Fail("could not press Start");
            Say("clicked Start");
        } else if (step == "openfile") {
            OpenFileDialog();
        } else if (step == "filename") {
            TypeFileName(next("path"));
        } else if (step == "pressopen") {
            PressOpen();
        } else if (step == "choose") {
            OpenFileDialog();
            TypeFileName(next("path"));
            PressOpen();
        } else if (step == "quiet") {
            Quiet(std::atoi(next("seconds").c_str()));
        } else if (step == "selected") {
            Expect("selected drive", SelectedItem(WaitMainWindow()), next("text"));
        } else if (step == "drop") {
            Drop(next("path"));
        } else if (step == "queryend") {
            QueryEnd();
        } else if (step == "count") {
            const std::string line = next("line");
            const std::string wanted = next("count");
            int found = 0;
            for (const std::string& l : LogLines(WaitMainWindow()))
                if (l == line) ++found;
            Expect("lines \"" + line + "\"", std::to_string(found), wanted);
        } else if (step == "exit") {
            Press(IdBitBtn3, "Exit");
        } else if (step == "waitlog") {
            WaitLog(next("line"));
        } else if (step == "title") {
            Expect("title", WindowText(WaitMainWindow()), next("title"));
        } else if (step == "apptitle") {
            HWND application = ::FindWindowA(ApplicationWindowClass, nullptr);
            if (application == nullptr) Fail("no application window");
            Expect("application title", WindowText(application), next("title"));
        } else if (step == "edit") {
            Expect("identity", WindowText(Child(WaitMainWindow(), IdEdit1)), next("text"));
        } else if (step == "status") {
            Expect("status", WindowText(Child(WaitMainWindow(), IdStatusBar1)), next("text"));
        } else if (step == "items") {
            LRESULT count = -1;
            Ask(Child(WaitMainWindow(), IdSelDevice), CB_GETCOUNT, 0, 0, count);
            Expect("drive list items", std::to_string(count), next("count"));
        } else if (step == "enabled") {
            const std::string which = next("control");
            const int id = which == "start"  ? IdBitBtn2
                           : which == "exit" ? IdBitBtn3
                           : which == "file" ? IdSelectFile
                                             : IdSelDevice;
            const bool wanted = YesNo(next("yes or no"));
            HWND control = Child(WaitMainWindow(), id);
            WaitFor(which + (wanted ? " to be enabled" : " to be disabled"),
                    [&] { return (::IsWindowEnabled(control) != FALSE) == wanted; });
            Say(which + " enabled: " + (wanted ? "yes" : "no"));
        } else if (step == "nolog") {
            const std::string unwanted = next("line");
            for (const std::string& line : LogLines(WaitMainWindow()))
                if (line == unwanted) Fail("the log holds \"" + unwanted + "\"");
            Say("log without: " + unwanted);
        } else if (step == "log") {
            for (const std::string& line : LogLines(WaitMainWindow())) Say("log: " + line);
        } else if (step == "gone") {
            WaitFor("the main window to close", [] { return ::FindWindowA(MainWindowClass, nullptr) == nullptr; });
            Say("main window gone");
        } else if (step == "windows") {
            int count = 0;
            ::EnumWindows(CountMain, reinterpret_cast<LPARAM>(&count));
            Expect("main windows", std::to_string(count), next("count"));
        } else if (step == "regseed") {
            const std::string key = next("key");
            const std::string revision = next("revision");
            RegSeed(key, revision, std::atoi(next("byte").c_str()));
        } else if (step == "regexpect") {
            const std::string key = next("key");
            RegExpect(key, std::atoi(next("byte").c_str()));
        } else if (step == "regdelete") {
            RegDelete(next("key"));
        } else {
            Fail("unknown step " + step);
        }
    }
    return 0;
}
