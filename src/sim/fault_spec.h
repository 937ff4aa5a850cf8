// A fault for a simulated drive in one line of text: [D/]COMMAND[#N[+]]:EFFECT, where
// EFFECT is "hang" or status=S[,sense=K/ASC/ASCQ][,len=L].
#pragma once

#include "sim/simulated_drive.h"

#include <string>

namespace huzo::sim {

struct FaultSpec {
    int drive = 0;
    Fault fault;
};

// False with a one-line reason in error.
bool ParseFaultSpec(const std::string& text, FaultSpec& spec, std::string& error);

}  // namespace huzo::sim
