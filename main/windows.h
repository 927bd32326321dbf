#pragma once
// Opening the main program's other windows, one routine each, so that the
// windows' own code decides how they are built.

// 窗口_医师管理, modal; returns when it has closed.
void open_physician_window();
