// What a key press types: the characters it produces, as the pane offers them to
// its owner. Kept apart so that keyboard layouts can be handled in one place.
#ifndef TALVOREN_PANE_KEYS_H
#define TALVOREN_PANE_KEYS_H

#include <QString>

class QKeyEvent;

// The characters a key press produces. Tab moves the focus and Delete edits: they
// produce none. With Ctrl a letter is its control code on every platform, also
// where the event carries the plain letter; Ctrl with a digit or a sign produces
// nothing, as the box would not enter it either.
QString typedText(const QKeyEvent &event);

#endif
