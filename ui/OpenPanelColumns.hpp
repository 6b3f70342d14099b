#pragma once

class QFileDialog;

namespace quorvel::OpenPanelColumns {

// Makes the detail view of Qt's open panel speak the program's language: Qt's file model writes
// sizes and dates in the system's locale, whatever language the program has, so the panel shows
// them through a model that writes them in the program's locale (QLocale()). Its size, type and
// date columns take the width of what they show. Call before the panel's views are looked at: they
// are given the new model.
void install(QFileDialog& panel);

}  // namespace quorvel::OpenPanelColumns
