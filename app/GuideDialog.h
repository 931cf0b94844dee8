#pragma once

#include <QString>

class QWidget;

// The name of the Japanese guide beside the program in the Windows release.
QString guideFileName();

// The guide's text as the program carries it, the version filled in; empty when the program
// was built without its resources.
QString guideText();

// Help → 使い方: the guide beside the program, opened by the system's text viewer (Notepad on
// Windows); where there is none (a build run from its build folder, Linux), the same text in
// a window of its own.
void showGuide(QWidget *parent);
