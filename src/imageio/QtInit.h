#pragma once

// Start-up and shut-down of the media framework: here, a check that the image and movie
// libraries are usable. The application calls QtInit once at start-up and QtClose at exit.

// True while the media framework is started.
extern bool movieToolboxActive;

// 0 when started (or already running); NO_QUICK_TIME_ERR when the media libraries cannot be
// used.
int QtInit();
void QtClose();
