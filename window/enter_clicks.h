// A focused push button is clicked by Enter as well as by Space, as on the
// desktop the window was designed for and in GTK. Qt clicks by Enter only a
// dialog's default button, so a window of plain buttons needs this.
#ifndef TALVOREN_ENTER_CLICKS_H
#define TALVOREN_ENTER_CLICKS_H

#include <initializer_list>

class QAbstractButton;

// Enter and the keypad's Enter, without other modifiers, click each of `buttons`
// while it has the focus, on the key's press.
void clickOnEnter(std::initializer_list<QAbstractButton *> buttons);

#endif
