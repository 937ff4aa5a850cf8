// A TForm1 over the simulated platform with one or two drives and a headless window whose
// list holds the drives the test chooses, for the switch and restart tests.
#pragma once

#include "app/window/form1.h"
#include "sim/sim_platform.h"
#include "ui/headless/headless_window.h"

#include <memory>
#include <string>
#include <vector>

namespace huzo::test {

inline sim::DriveConfig DriveNamed(const std::string& vendor, const std::string& product,
                                   const std::string& revision) {
    sim::DriveConfig config;
    config.vendor = vendor;
    config.product = product;
    config.revision = revision;
    return config;
}

class SwitchBench {
public:
    // listed: DriveTable indexes to put in the list, in list order; the first is selected.
    explicit SwitchBench(const std::vector<sim::DriveConfig>& configs,
                         const std::vector<int>& listed = {0}) {
        for (const sim::DriveConfig& config : configs) {
            drives.push_back(std::make_unique<sim::SimulatedDrive>(config));
            platform.AddDrive(*drives.back());
        }
        atapi = std::make_unique<TAtapi>(platform, dialogs, platform.DeviceCallHook());
        form = std::make_unique<TForm1>(*atapi, platform, window, dialogs, PackageSlots{});
        for (std::size_t i = 0; i < listed.size(); ++i) {
            form->ComboIndexMap[i] = listed[i];
            window.DeviceListAdd(atapi->DriveTable[listed[i]].Identification);
        }
        if (!listed.empty()) window.SetDeviceListIndex(0);
    }

    sim::MemoryRegistry& registry() { return platform.RegistryStore(); }

    // The drives outlive the platform that reaches them.
    std::vector<std::unique_ptr<sim::SimulatedDrive>> drives;
    sim::SimPlatform platform;
    ui::ScriptedDialogs dialogs;
    ui::HeadlessWindow window;
    std::unique_ptr<TAtapi> atapi;
    std::unique_ptr<TForm1> form;
};

}  // namespace huzo::test
