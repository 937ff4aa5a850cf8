/*
 * Builds a bench with a Qt window over simulated drives configured to match the embedded firmware
 * package. It then wires the form logic, the device layer and the window's event handler together,
 * clearing those links again on teardown.
 */
#include "qt_bench.h"

#include "package/firmware_identity.h"

#include <string>

namespace huzo::test {

sim::DriveConfig DriveFittingEmbeddedPackage() {
    PackageState state;
    state.slots = EmbeddedPackageSlots();
    sim::DriveConfig config;
    // With no packages embedded, the default drive config is returned.
    if (CountPackages(state.slots) == 0) return config;
    LoadActiveHeader(state, 1);
    bool design = false;
    DeriveIdentity(state, design);
    const std::string identity = state.identity.Text;
    // The identity text splits into 8 vendor, 16 product and 4 revision characters; a shorter text
    // leaves product or revision empty.
    config.vendor = identity.substr(0, 8);
    config.product = identity.size() > 8 ? identity.substr(8, 16) : "";
    config.revision = identity.size() > 24 ? identity.substr(24, 4) : "";
    config.code[0] = static_cast<char>(state.ImageVendorCode[0]);
    config.code[1] = static_cast<char>(state.ImageVendorCode[1]);
    config.firmware = design ? sim::FirmwareMarker::Design : sim::FirmwareMarker::None;
    return config;
}

QtBench::QtBench(int driveCount, const std::vector<sim::DriveConfig>& others) {
    // driveCount copies of the fitting drive come first, then others, in that order.
    std::vector<sim::DriveConfig> configs(static_cast<std::size_t>(driveCount), DriveFittingEmbeddedPackage());
    configs.insert(configs.end(), others.begin(), others.end());
    for (const sim::DriveConfig& config : configs) {
        // Each drive is heap-held, so the reference given to AddDrive stays valid as the vector
        // grows.
        drives.push_back(std::make_unique<sim::SimulatedDrive>(config));
        platform.AddDrive(*drives.back());
    }
    atapi = std::make_unique<TAtapi>(platform, dialogs, platform.DeviceCallHook());
    form = std::make_unique<TForm1>(*atapi, platform, window, dialogs, EmbeddedPackageSlots());
    Wire();
    // The update's waits let Qt process its events, as in the program.
    platform.SetMessagePump(&pump);
}

void QtBench::Wire() {
    events = std::make_unique<WindowProgramEvents>(*form, platform, log);
    window.SetEvents(events.get());
}

QtBench::~QtBench() {
    // Window events and the message pump are cleared first, so neither the window nor the platform
    // points at them while the members are destroyed.
    window.SetEvents(nullptr);
    platform.SetMessagePump(nullptr);
}

}  // namespace huzo::test
