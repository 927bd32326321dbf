#pragma once
// The main window's will-be-destroyed handler: closes the record databases
// (and makes the automatic backup when it is switched on).
void on_main_window_destroyed();
