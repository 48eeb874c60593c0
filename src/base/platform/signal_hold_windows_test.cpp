// The hold on Windows against a real console event: a Ctrl-C that arrives while a save has its
// temporary file on disk reaches the process at once, waits for the save to finish, and only then
// ends the process, with nothing left behind.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/platform/file.h"
#include "support/files.h"

namespace base::platform {
namespace {

HANDLE arrived = nullptr;

// Added after the hold's own handler, so the system calls it first: it marks that the event is on
// its way through the handlers, then passes it on.
BOOL WINAPI NoteArrival(DWORD) {
  ::SetEvent(arrived);
  return FALSE;
}

// How the system's own handler ends a process on Ctrl-C: STATUS_CONTROL_C_EXIT on Windows; wine
// ends it with status 0.
int ControlCExitCode() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const bool wine = ntdll && ::GetProcAddress(ntdll, "wine_get_version");
  return wine ? 0 : static_cast<int>(STATUS_CONTROL_C_EXIT);
}

TEST(SignalHoldWindowsTest, CtrlCDuringASaveTakesEffectOnceTheSaveIsDone) {
  // Named after the test alone: the death test's child runs the test again from the start.
  support::TempDir temp("ovra-signal-hold-windows");
  const std::string target = temp.Write("config.json", "old");

  EXPECT_EXIT(
      {
        // A console of its own, so that the event reaches this process alone.
        ::FreeConsole();
        if (!::AllocConsole()) std::_Exit(10);
        arrived = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        {
          auto staged = StagedFile::Stage(target, "new");  // the hold starts here
          if (!staged) std::_Exit(11);
          ::SetConsoleCtrlHandler(NoteArrival, TRUE);
          if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) std::_Exit(12);
          if (::WaitForSingleObject(arrived, 10000) != WAIT_OBJECT_0) std::_Exit(13);
          // A hold that let the event through would end the process during this pause, before
          // the new content is in place.
          ::Sleep(500);
          if (!staged->Commit()) std::_Exit(14);
        }  // the hold ends: the event takes effect now
        ::Sleep(10000);
        std::_Exit(15);  // the event was lost
      },
      testing::ExitedWithCode(ControlCExitCode()), "");

  EXPECT_EQ(temp.Read("config.json"), "new");
  EXPECT_EQ(temp.Entries(), std::vector<std::string>{"config.json"}) << "no temporary file";
}

}  // namespace
}  // namespace base::platform
