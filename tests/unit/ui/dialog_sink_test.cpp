// The windowed program's pump: one waiting message per call, whatever kind it is, and no wait on
// an empty queue.
#include "ui/dialogs/dialog_sink.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "ui/messages.h"

namespace {

// Messages of the four watched kinds, in the order CountingProc received them; SetUp empties it
// after draining.
std::vector<UINT> gSeen;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  // Only these four kinds are recorded, so creation, activation and other system messages never
  // disturb the comparisons.
  if (message == WM_APP || message == WM_APP + 1 || message == WM_TIMER || message == WM_PAINT)
    gSeen.push_back(message);
  // A paint must be validated with BeginPaint and EndPaint; otherwise the window stays invalid and
  // WM_PAINT keeps arriving.
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

struct Send {
  HWND Window;
  LRESULT Done;
};

DWORD WINAPI SendFromThread(void* parameter)
{
  auto* send = static_cast<Send*>(parameter);
  DWORD_PTR result = 0;
  // Blocks this thread until the window's thread has handled WM_APP or 5 seconds have passed; a
  // nonzero Done means it was handled.
  send->Done = SendMessageTimeoutA(send->Window, WM_APP, 0, 0, SMTO_NORMAL, 5000, &result);
  return 0;
}

class DialogSinkPumpTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ZefPumpCounter";
    // For every test after the first, the class already exists and registration fails; the result
    // is ignored and the existing class is used.
    RegisterClassA(&windowClass);
    Window = CreateWindowExA(0, "ZefPumpCounter", "pump", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, Window);
    SetUiSink(&DialogSink());
    // Removes the messages left by window creation, so gSeen starts empty.
    Drain();
    gSeen.clear();
  }
  void TearDown() override
  {
    DestroyWindow(Window);
    Drain();
    SetUiSink(nullptr);
  }
  static void Drain()
  {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&msg);
  }

  HWND Window = nullptr;
};

TEST_F(DialogSinkPumpTest, EachPumpTakesOneWaitingMessageAndAnEmptyQueueReturnsAtOnce)
{
  const DWORD start = GetTickCount();
  for (int i = 0; i < 100; ++i)
    PumpOneMessage();
  // 100 pumps on an empty queue must finish in under 2 seconds.
  EXPECT_LT(GetTickCount() - start, 2000u) << "an empty queue must not be waited on";
  EXPECT_TRUE(gSeen.empty());

  PostMessageA(Window, WM_APP, 0, 0);
  PostMessageA(Window, WM_APP + 1, 0, 0);
  PumpOneMessage();
  EXPECT_EQ((std::vector<UINT>{WM_APP}), gSeen);
  PumpOneMessage();
  EXPECT_EQ((std::vector<UINT>{WM_APP, WM_APP + 1}), gSeen);
}

TEST_F(DialogSinkPumpTest, TimersRepaintsAndMessagesFromOtherThreadsAreTakenToo)
{
  SetTimer(Window, 1, 1, nullptr);
  // Lets the 1 ms timer expire, so WM_TIMER is pending when the pump runs.
  Sleep(30);
  PumpOneMessage();
  KillTimer(Window, 1);
  EXPECT_EQ((std::vector<UINT>{WM_TIMER}), gSeen);

  gSeen.clear();
  ShowWindow(Window, SW_SHOWNA);
  // Showing the window paints it; draining removes that paint, so only the invalidation below
  // counts.
  Drain();
  gSeen.clear();
  InvalidateRect(Window, nullptr, FALSE);
  PumpOneMessage();
  EXPECT_EQ((std::vector<UINT>{WM_PAINT}), gSeen);

  // A message sent from another thread is delivered while the pump looks at the queue.
  gSeen.clear();
  Send send = {Window, 0};
  HANDLE thread = CreateThread(nullptr, 0, SendFromThread, &send, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  // Up to 200 rounds of 5 ms each, pumping until the sent message has been handled.
  for (int i = 0; i < 200 && gSeen.empty(); ++i) {
    Sleep(5);
    PumpOneMessage();
  }
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
  EXPECT_EQ((std::vector<UINT>{WM_APP}), gSeen);
  EXPECT_NE(0, send.Done);
}

}  // namespace
