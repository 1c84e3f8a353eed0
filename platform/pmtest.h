// The test seam: lets a test answer the dialogs the program opens, post
// messages, and read what the windows show.  The program under test is the
// real one; nothing here changes how it behaves when no answer is queued.
#pragma once

#include "platform/pm.h"

#include <functional>
#include <string>
#include <vector>

namespace pmtest {

// The next WinMessageBox returns this answer at once instead of waiting for
// the user.  Answers are used in the order queued.
void answerMessageBox(ULONG mbid);
// Texts of the message boxes shown so far (answered or not), oldest first.
struct ShownBox { std::string text, title; ULONG style; };
std::vector<ShownBox> &shownMessageBoxes();

// The next WinFileDlg returns at once: paths empty means Cancel; one path for
// a single selection, several for a multiple selection.  A Save As answered
// with an existing file still asks before replacing it (queue the message
// box's answer, and after No the dialog's next answer).
void answerFileDlg(std::vector<std::string> paths);
// The FILEDLG records the file dialogs were called with (title, flags).
struct ShownFileDlg { std::string title, button, initial; ULONG fl; };
std::vector<ShownFileDlg> &shownFileDlgs();

// Runs fn(dialog) once the next dialog built from template id has had its
// WM_INITDLG (for modal and modeless dialogs alike).  fn may post or send
// messages, set control texts, or dismiss the dialog.
void onDialog(ULONG templateId, std::function<void(HWND dlg)> fn);

// Text, enabled and checked state of a control or window.
std::string text(HWND hwnd);

// A window's client picture as palette indices (0..15), row 0 at the top of
// the window.  Empty when the window does not draw.
struct Pixels { int width = 0, height = 0; std::vector<uint8_t> index; };
Pixels pixels(HWND hwnd);

// A menu item as the menu bar shows it.
struct MenuItem { bool found = false; std::string text; bool enabled = false, checked = false; };
MenuItem menuItem(HWND hwndMenu, USHORT id);
// Opens the pull-down (or submenu) with that id as a user would, so the
// owner gets WM_INITMENU, then closes it again.
bool openMenu(HWND hwndMenu, USHORT id);
// Chooses a menu item as a user would: the owner gets WM_COMMAND.
bool chooseMenu(HWND hwndMenu, USHORT id);

// Types a key combination ("Alt+X", "F1", "Shift+F10", "a") into a window.
void typeKeys(HWND hwnd, const std::string &keys);

// The mouse over a window as a user moves it, at a point in pels from the
// window's top left: button 1 pressed, moved while held, released; a click
// of the middle button; a notch of the wheel up or down.  Presses that come
// quickly at one place count as a double or triple click.
enum class Mouse { Press, Move, Release, Middle, WheelUp, WheelDown };
void mouse(HWND hwnd, Mouse action, int x, int y);

// Closes a frame or dialog as the window manager's close button does.
void closeWindow(HWND hwnd);
// The title the window manager shows for a frame or dialog.
std::string windowTitle(HWND hwnd);

// Runs the message loop until pred() holds or ms pass; returns pred().
bool runUntil(const std::function<bool()> &pred, int ms);

// Beeps sounded so far: (hz, ms).
std::vector<std::pair<ULONG, ULONG>> &beeps();
// With on, DosBeep and DosSleep return at once (beeps are still recorded),
// so a transfer's ending signal costs a test no time.
void instantSleeps(bool on);

// With on, print jobs stay here instead of going to the spooler, and the
// default print device is this store, whether or not a printer is set up.
// Each job as it stands: raw bytes as they came, a drawn page as PNG once ended.
struct SpooledJob { std::string device, title, format, data; bool ended; };
void spoolInMemory(bool on);
std::vector<SpooledJob> &spooledJobs();

// Asks for a window to be drawn on the screen again, as the desktop does
// when it uncovers it, and how many times its picture has been drawn.
void expose(HWND hwnd);
int screenPaints(HWND hwnd);

}  // namespace pmtest
