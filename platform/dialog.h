// Shared by the dialog, control, message-box and file-dialog code.
#pragma once

#include "platform/internal.h"

#include <QFontMetrics>

#include <functional>

namespace plat {

// Our own nested message loop for modal windows: dispatches every message
// (timers and other windows keep working) until done() holds.  The owner's
// top-level window is disabled meanwhile.  Returns false when it stopped
// because WM_QUIT waits; WM_QUIT is left in the queue.
bool runModalLoop(HWND owner, const std::function<bool()> &done);

// Builds the controls of a template as children of dialog dlg, whose widget
// is parent; fm gives the dialog units.
void createControls(HWND dlg, QWidget *parent, const DialogRes &res, const QFontMetrics &fm);

// A PM text for a Qt button or label: "~" marks the mnemonic.
QString mnemonicText(const std::string &text);

// The top-level widget a window should stay above, or null.
QWidget *ownerWidget(HWND owner);

}  // namespace plat
