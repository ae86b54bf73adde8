// The link to a sibling program's home page that the drivers' pages show.
#pragma once

class QLabel;
class QWidget;

QLabel* KVBProgramLink(QWidget* parent, const char* address);
