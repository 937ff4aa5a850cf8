// <windows.h> for the Win32 implementations, without the macros that would rename the
// project's own members (PlatformServices::LoadLibrary and CreateEvent, Dialogs::MessageBox):
// code here calls the A functions by their full names.
#pragma once

#include <windows.h>

#undef LoadLibrary
#undef CreateEvent
#undef MessageBox
#undef GetVersionEx
