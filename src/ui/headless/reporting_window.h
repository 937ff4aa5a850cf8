// A window and dialogs that do what the ones they wrap do and also report each visible
// event as an event line (the window's log, --log).
#pragma once

#include "ui/dialogs.h"
#include "ui/headless/headless_window.h"
#include "ui/main_window.h"

namespace huzo::ui {

// Forwards every control call to inner_. Only SetTitle, DeviceListAdd, LogAdd and SetStatusText
// also write a line to the sink, so clearing, selection, progress and enabling leave no event
// line.
class ReportingWindow : public MainWindow {
public:
    // Holds a reference to inner and takes no ownership, so the wrapped window must outlive this
    // one. An empty sink makes the reported calls plain forwards.
    ReportingWindow(MainWindow& inner, EventSink sink) : inner_(inner), sink_(std::move(sink)) {}

    void SetTitle(std::string_view title) override;
    void DeviceListClear() override { inner_.DeviceListClear(); }
    void DeviceListAdd(std::string_view item) override;
    int DeviceListCount() const override { return inner_.DeviceListCount(); }
    int DeviceListIndex() const override { return inner_.DeviceListIndex(); }
    void SetDeviceListIndex(int index) override { inner_.SetDeviceListIndex(index); }
    // Reads come from the wrapped window, so counts, the selection and items follow whatever rules
    // it applies.
    std::string DeviceListItem(int index) const override { return inner_.DeviceListItem(index); }
    void SetDeviceListEnabled(bool enabled) override { inner_.SetDeviceListEnabled(enabled); }
    void RepaintDeviceList() override { inner_.RepaintDeviceList(); }
    void SetEditText(std::string_view text) override { inner_.SetEditText(text); }
    void SetStartEnabled(bool enabled) override { inner_.SetStartEnabled(enabled); }
    void SetExitEnabled(bool enabled) override { inner_.SetExitEnabled(enabled); }
    void LogAdd(std::string_view line) override;
    void LogClear() override { inner_.LogClear(); }
    int LogCount() const override { return inner_.LogCount(); }
    void LogSelect(int index) override { inner_.LogSelect(index); }
    void RepaintLog() override { inner_.RepaintLog(); }
    void SetProgressRange(int minimum, int maximum) override { inner_.SetProgressRange(minimum, maximum); }
    void SetProgressPosition(int position) override { inner_.SetProgressPosition(position); }
    void RepaintProgress() override { inner_.RepaintProgress(); }
    void SetStatusText(std::string_view text) override;
    void Close() override { inner_.Close(); }
    void SetUpdateRunning(bool running) override { inner_.SetUpdateRunning(running); }

private:
    MainWindow& inner_;
    EventSink sink_;
};

// Wraps another Dialogs the same way; the answer to each box comes from the wrapped dialogs
// unchanged.
class ReportingDialogs : public Dialogs {
public:
    ReportingDialogs(Dialogs& inner, EventSink sink) : inner_(inner), sink_(std::move(sink)) {}
    void ShowMessage(std::string_view text) override;
    BoxAnswer MessageBox(std::string_view text, std::string_view caption, BoxButtons buttons, BoxIcon icon,
                         bool systemModal) override;

private:
    // Referenced, not owned; it must outlive this object.
    Dialogs& inner_;
    EventSink sink_;
};

}  // namespace huzo::ui
