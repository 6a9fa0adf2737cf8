// A drop-down list narrower than its entries (the connection selector keeps its
// designed width) still lets each entry be read in full: its popup grows to the
// longest entry, within the screen, and the selected entry's text is its tooltip.
#ifndef TALVOREN_FULL_ENTRIES_H
#define TALVOREN_FULL_ENTRIES_H

class QComboBox;

void showFullEntries(QComboBox *box);

#endif
